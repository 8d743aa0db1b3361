/*
 * Implements the backend's script-callable routines. Each reads its arguments from the stack frame
 * base and writes its answer at that same base, so the answer overwrites argument 0. A table pairs
 * each routine name with its function, and a registrar object built during static initialisation
 * registers them all. Routines whose work can run handlers are wrapped so that a halt held during
 * that work reaches the script afterwards. Several names are accepted but only answer none.
 */
#include "view/routines.h"

#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "interpreter/routines.h"
#include "runtime/errors.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "view/backend_start.h"
#include "view/event_loop.h"
#include "view/face_facets.h"
#include "view/gui_views.h"
#include "view/script_calls.h"
#include "view/tty.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

// Set by set_image_draw; while null, draw_image reads nothing from the commands.
ImageDrawFn g_image_draw = nullptr;

// Argument i sits at the frame base plus i, and result() is argument 0's cell, so a routine reads
// argument 0 before writing its answer.
Cell* arg(int i) { return stack::g_base + i; }
Cell* result() { return stack::g_base; }
void none_result() { set_none(result()); }

// The widget a handle! names; null for any other value or a freed widget.
Widget* handle_widget(const Cell* h) { return h->is(T_HANDLE) ? widget_of_handle(h->handle_value()) : nullptr; }

Widget* object_widget(const Cell* face) { return face->is(T_OBJECT) ? face_widget(face) : nullptr; }

void make_null_handle() { handle::make_at(result(), 0, handle::kNull); }

void get_screen_size() {
  // The backend is started first so the terminal size can be read.
  start_backend();
  int columns, rows;
  tty::read_size(&columns, &rows);
  pair::make_at(result(), columns, rows);
}

void size_text() {
  Cell text = *arg(1);
  // With no text given, the face's text facet is measured; any other non-string raises an
  // invalid-type error naming its datatype.
  if (text.is(T_NONE)) {
    text = facet_value(arg(0), kFacetText);
  } else if (!text.is(T_STRING)) {
    Cell type = datatype_cell(text.type());
    raise_error(Err::ScriptInvalidType, &type);
  }
  if (!text.is(T_STRING)) return none_result();
  // Width is the widest line in columns and the height the line count: "ab\ncde" gives 3x2.
  TextSize size = measure_lines(string_source(&text));
  point2d::set(result(), float(size.width), float(size.lines));
}

void on_change_facet() {
  start_backend();
  // index and part fall back to 0 when they are not integers; an owner that is not an object is
  // ignored.
  const i32 index = arg(5)->is(T_INTEGER) ? arg(5)->int_value() : 0;
  const i32 part = arg(6)->is(T_INTEGER) ? arg(6)->int_value() : 0;
  if (arg(0)->is(T_OBJECT)) update_facet(arg(0), arg(1), arg(2), arg(3), index, part);
  none_result();
}

// The faces that use a font are painted again with it.
void update_font() {
  const u32 parent_sym = view_words().parent;
  const i32 flags = arg(1)->int_value();
  // Only flags 0 to 3 and 5 repaint. The faces repainted are the objects with widgets in the
  // font's parent block, from its index on.
  if ((flags >= 0 && flags <= 3) || flags == 5) {
    const Cell* list = field_of(arg(0), parent_sym);
    if (list && list->is(T_BLOCK)) {
      const mem::Series* s = series::buffer_of(list);
      for (u32 i = u32(list->series_index()); i < s->length(); i++)
        if (Widget* w = object_widget(s->cells() + i)) request_redraw(w);
    }
  }
  none_result();
}

// A para change marks the face's para as changed and shows it again.
void update_para() {
  const Cell* face = arg(0);
  if (Widget* w = object_widget(face)) {
    Cell* state = facet(face, kFacetState);
    // The second cell of the state block holds the changed-facet bits. The para bit is set there
    // only when that cell is an integer; the redraw happens whatever the state holds.
    if (state && state->is(T_BLOCK) && series::length_at(state) > 1) {
      Cell* bits = series::buffer_of(state)->cells() + state->series_index() + 1;
      if (bits->is(T_INTEGER)) {
        set_integer(bits, bits->int_value() | i32(1u << kFacetPara));
        mem::touch(state->series_node());
      }
    }
    request_redraw(w);
  }
  none_result();
}

void destroy_view_routine() {
  destroy_view(arg(0));
  none_result();
}

void detach_image() {
  ownership::unbind(arg(0));
  none_result();
}

void update_view_routine() {
  const u32 screen = view_words().screen;
  // Rooted keeps the target alive while the updates run script handlers.
  Rooted target(*arg(0));
  if (target.cell.is(T_BLOCK)) {
    const u32 n = u32(series::length_at(&target.cell));
    // Every element is checked before any face is updated, so a non-object raises an error with no
    // face changed.
    for (u32 i = 0; i < n; i++) {
      const Cell* v = series::buffer_of(&target.cell)->cells() + target.cell.series_index() + i;
      if (!v->is(T_OBJECT)) {
        Cell type = datatype_cell(v->type());
        raise_error(Err::ScriptInvalidType, &type);
      }
    }
    // Updates run handlers that may change the block: each face is read
    // again, and the walk ends with the block.
    for (u32 i = 0; i < u32(series::length_at(&target.cell)); i++) {
      Cell face = series::buffer_of(&target.cell)->cells()[u32(target.cell.series_index()) + i];
      // Only faces whose state facet is a block are updated.
      if (face.is(T_OBJECT) && facet_value(&face, kFacetState).is(T_BLOCK)) update_view(&face);
    }
  } else if (face_type(&target.cell) != screen) {
    update_view(&target.cell);
  }
  none_result();
}

void refresh_window() {
  if (Widget* w = handle_widget(arg(0))) request_redraw(w);
  none_result();
}

void redraw_routine() {
  if (Widget* w = object_widget(arg(0))) request_redraw(w);
  none_result();
}

void show_window() {
  if (Widget* w = handle_widget(arg(0)); w && w->window) {
    activate_window(w, nullptr);
    // Activation can run handlers that free the widget, so the handle is looked up again before
    // the redraw.
    if ((w = handle_widget(arg(0)))) request_redraw(w);
  }
  none_result();
}

void make_view_routine() {
  start_backend();
  Widget* parent = handle_widget(arg(1));
  Widget* w = make_view(arg(0), parent);
  // make_view has already read the face in argument 0 before the handle is written over that cell.
  handle::make_at(result(), w->handle, handle::kWindow);
}

void draw_image() {
  const Cell* image = arg(0);
  // An image with no width or no height is not drawn.
  if (image::width_of(image) == 0 || image::height_of(image) == 0) return none_result();
  if (g_image_draw) {
    // The image and commands are held in rooted cells for the length of the draw call.
    Rooted img(*image), commands(*arg(1));
    g_image_draw(&img.cell, &commands.cell);
  }
  none_result();
}

// Character cells show no face drawing of their own here: the flags are
// still read, so that a bad flag is an error as it is elsewhere.
void draw_face() {
  const Cell flags = facet_value(arg(0), kFacetFlags);
  get_flags(&flags);
  none_result();
}

void do_event_loop() {
  start_backend();
  bool found = loop::do_events(arg(0)->logic_value());
  set_logic(result(), found);
}

void exit_event_loop() {
  loop::post_quit();
  none_result();
}

// The font comes back unchanged: argument 0 and the result are the same cell.
void request_font() { *result() = *arg(0); }

void text_box_metrics_routine() {
  const u32 rich_text = view_words().rich_text;
  const Cell* box = arg(0);
  // Only rich-text faces have box metrics; any other face type raises ScriptFaceType with the
  // face's type facet.
  if (face_type(box) != rich_text) {
    Cell type = facet_value(box, kFacetType);
    raise_error(Err::ScriptFaceType, &type);
  }
  // A box whose text is not a string answers none.
  if (!facet_value(box, kFacetText).is(T_STRING)) return none_result();
  Rooted out;
  text_box_metrics(box, arg(1), arg(2)->int_value(), &out.cell);
  *result() = out.cell;
}

void support_dark_mode() { set_logic(result(), false); }

void start_backend_routine() {
  start_backend();
  none_result();
}

// ---- TUI-helpers
void focused() {
  Widget* w = object_widget(arg(0));
  set_logic(result(), w && has_focus(w));
}

void widget_data() {
  Widget* w = object_widget(arg(0));
  // A face with no widget gives 0.
  set_integer(result(), w ? w->data : 0);
}

void set_face_ui() {
  // Only an any-string value is stored, as its series node; any other value leaves the widget as
  // it was.
  if (Widget* w = object_widget(arg(0)); w && is_any_string(arg(1)->type())) w->widget_text = arg(1)->series_node();
  none_result();
}

void color_support() {
  // The backend is started before its colour depth is read.
  start_backend();
  set_integer(result(), colour_depth());
}

struct Entry {
  const char* name;
  routines::EntryFn fn;
};

// A routine whose work can run handlers (focus moves, changes) passes a
// halt out of one on to the script once that work is done.
template <routines::EntryFn F>
void passing_halts() {
  // The held halt is passed on only after the routine's whole work is done.
  F();
  pass_halt_on();
}

// Names mapped to none_result are accepted and answer none.
const Entry kEntries[] = {
    {"tui-make-null-handle", make_null_handle},
    {"tui-fetch-all-screens", none_result},
    {"tui-get-screen-size", get_screen_size},
    {"tui-size-text", size_text},
    {"tui-on-change-facet", passing_halts<on_change_facet>},
    {"tui-update-text", none_result},
    {"tui-update-font", update_font},
    {"tui-update-para", update_para},
    {"tui-destroy-view", passing_halts<destroy_view_routine>},
    {"tui-detach-image", detach_image},
    {"tui-update-view", passing_halts<update_view_routine>},
    {"tui-refresh-window", refresh_window},
    {"tui-redraw", redraw_routine},
    {"tui-show-window", passing_halts<show_window>},
    {"tui-make-view", passing_halts<make_view_routine>},
    {"tui-draw-image", draw_image},
    {"tui-draw-face", draw_face},
    {"tui-do-event-loop", do_event_loop},
    {"tui-exit-event-loop", exit_event_loop},
    {"tui-request-font", request_font},
    {"tui-text-box-metrics", text_box_metrics_routine},
    {"tui-update-scroller", none_result},
    {"tui-set-dark-mode", none_result},
    {"tui-support-dark-mode?", support_dark_mode},
    {"tui-toggle-GPU", none_result},
    {"tui-start-backend", start_backend_routine},
    {"tui-focused?", focused},
    {"tui-widget-data", widget_data},
    {"tui-set-face-ui", set_face_ui},
    {"tui-color-support", color_support},
};

struct Registrar {
  // Runs during static initialisation, so the names are registered before any script can call
  // them.
  Registrar() { register_routines(); }
};
Registrar g_registrar;

}  // namespace

void register_routines() {
  for (const Entry& e : kEntries) routines::register_entry(e.name, e.fn);
}

void set_image_draw(ImageDrawFn fn) { g_image_draw = fn; }

}  // namespace zot::view

// Named on the link line so that the linker keeps this file (and its
// registrar) in every program built on the core library.
extern "C" void zot_view_routines_anchor() {}
