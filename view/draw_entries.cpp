// Where Draw blocks come from: a face's `draw` facet while the face is
// painted, and the routine that runs a block on an image.
#include "view/draw_entries.h"

#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "interpreter/routines.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "view/draw.h"
#include "view/windows.h"

namespace zot::view {

void draw_face_facet(Widget* w, i32 x, i32 y, Rect clip, u32 paint_flags) {
  if (!has_face(w) || !w->face.is(T_OBJECT)) return;
  Rooted face = w->face;
  const Cell name = word::load("draw");
  Rooted block = *object::select_word(&face, &name);
  if (!block.is(T_BLOCK)) return;
  DrawContext ctx;
  ctx.widget = w;
  ctx.screen = &display().screen;
  ctx.x = x;
  ctx.y = y;
  ctx.clip = clip;
  ctx.flags = paint_flags;
  // A bad block in silent mode was printed: the face is painted without the
  // rest of it, and the event loop goes on.
  try {
    run_draw(ctx, &block, false);
  } catch (const DrawStop& stop) {
    report_draw_stop(stop);
  }
}

namespace {

// draw-image image [image!] commands [block!]: the commands are checked
// (the cells of a terminal have nothing to lay into an image's pixels) and
// the image's owner hears of a change.
void draw_image_routine() {
  const Cell image = stack::g_base[0];
  if (image.is(T_IMAGE) && image::width_of(&image) > 0 && image::height_of(&image) > 0) {
    DrawContext ctx;
    if (run_draw(ctx, stack::g_base + 1, true)) {
      const Cell img = stack::g_base[0];
      series::ownership_done(&img, series::Change::kChanged, &img, 0, i32(image::count_of(&img)));
    }
  }
  set_none(stack::g_base);
}

struct Registrar {
  Registrar() { register_draw_routines(); }
};
Registrar g_registrar;

}  // namespace

void register_draw_routines() { routines::register_entry("draw-image", draw_image_routine); }

}  // namespace zot::view

// Named on the link line so that every program keeps this file and its
// registrar.
extern "C" void zot_draw_routines_anchor() {}
