// Where Draw blocks come from: a face's `draw` facet while the face is
// painted, and the platform's draw-image on an image.
#include "view/draw_entries.h"

#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "interpreter/routines.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "view/draw.h"
#include "view/routines.h"

namespace zot::view {

void draw_face_facet(Widget* w, ScreenBuffer& screen, i32 x, i32 y, Rect clip, u32 paint_flags) {
  if (!has_face(w) || !w->face.is(T_OBJECT)) return;
  Rooted face = w->face;
  const Cell name = word::load("draw");
  Rooted block = *object::select_word(&face, &name);
  if (!block.is(T_BLOCK)) return;
  DrawContext ctx;
  ctx.widget = w;
  ctx.screen = &screen;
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

// The platform's draw-image on an image of some size: the commands are
// checked (the cells of a terminal have nothing to lay into an image's
// pixels) and the image's owner hears of a change.
void draw_on_image(const Cell* image, const Cell* commands) {
  DrawContext ctx;
  if (run_draw(ctx, commands, true)) {
    const Cell img = *image;
    series::ownership_done(&img, series::Change::kChanged, &img, 0, i32(image::count_of(&img)));
  }
}

struct Registrar {
  Registrar() { set_image_draw(draw_on_image); }
};
Registrar g_registrar;

}  // namespace

}  // namespace zot::view

// Named on the link line so that every program keeps this file and its
// registrar.
extern "C" void zot_draw_routines_anchor() {}
