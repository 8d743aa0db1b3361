/*
 * Connects the View core to the terminal backend's hooks. pane_count and pane_widget read a
 * widget's children from its face's pane block, and read_look turns a face's facets into a
 * FaceLook. script_dispatch runs system/view/awake on each event, and mouse_wanted and
 * screens_resized answer the event loop from system/view. start_backend runs once: it makes the
 * View and widget-kind words, sets the colour depth from COLORTERM, starts the windows and calls
 * install_hooks. install_hooks can also be called alone to put the hooks back.
 */
#include "view/backend_start.h"

#include <cstring>
#include <string>

#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "platform/platform.h"
#include "runtime/rooted.h"
#include "runtime/services.h"
#include "view/colours.h"
#include "view/dispatch.h"
#include "view/event_loop.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/gui_views.h"
#include "view/script_calls.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

// Set before the environment is read and the hooks are installed, so a start_backend reached from
// those steps returns at once.
bool g_started = false;

// ---- the children of a widget: the widgets of its face's pane
u32 pane_count(const Widget* w) {
  const Cell* pane = facet(&w->face, kFacetPane);
  // Counts the cells from the pane's current index to its tail. A missing pane, or one that is not
  // a block, gives 0, so the widget has no children.
  return pane && pane->is(T_BLOCK) ? u32(series::length_at(pane)) : 0;
}

Widget* pane_widget(const Widget* w, u32 index) {
  const Cell* pane = facet(&w->face, kFacetPane);
  if (!pane || !pane->is(T_BLOCK) || index >= u32(series::length_at(pane))) return nullptr;
  // Cells are read at the block's own index plus the child's, the same way pane_count counts them.
  // An entry that is not an object gives null even though it is counted, so callers must allow
  // null children.
  const Cell* child = series::buffer_of(pane)->cells() + pane->series_index() + index;
  return child->is(T_OBJECT) ? face_widget(child) : nullptr;
}

// ---- the look of a face, from its facets

u32 para_flags_of(const Cell* para) {
  const ViewWords& v = view_words();
  const u32 align = v.align, v_align = v.v_align, wrap = v.wrap_q, center = v.center, right = v.right,
            middle = v.middle, bottom = v.bottom;
  u32 f = 0;
  if (const Cell* a = field_of(para, align)) {
    if (is_word(a, center)) f |= kParaCenter;
    if (is_word(a, right)) f |= kParaRight;
  }
  if (const Cell* v = field_of(para, v_align)) {
    if (is_word(v, middle)) f |= kParaMiddle;
    if (is_word(v, bottom)) f |= kParaBottom;
  }
  if (const Cell* wr = field_of(para, wrap); wr && wr->is(T_LOGIC) && wr->logic_value()) f |= kParaWrap;
  return f;
}

bool read_look(Widget* w, FaceLook* look) {
  const ViewWords& v = view_words();
  const u32 color = v.color, hint = v.hint, rich_text = v.rich_text;
  const Cell* face = &w->face;
  if (!face->is(T_OBJECT)) return false;
  look->background = colour_of(facet(face, kFacetColor));
  look->coloured = look->background != kColourDefault;
  if (const Cell* font = facet(face, kFacetFont); font && font->is(T_OBJECT))
    look->foreground = colour_of(field_of(font, color));
  if (const Cell* para = facet(face, kFacetPara); para && para->is(T_OBJECT)) look->para_flags = para_flags_of(para);
  if (w->widget_text) {
    Cell text;
    set_series(&text, T_STRING, w->widget_text);
    look->widget_text = string_source(&text);
  }
  const Cell* text = facet(face, kFacetText);
  // Text is chosen in this order: a rich-text widget's styled cells (its plain string when it has
  // none), then any non-empty text of a string type, then a hint string from the options block. An
  // empty text facet therefore lets the hint show.
  if (w->type == rich_text && text && text->is(T_STRING)) {
    const std::vector<ScreenCell>* cells = rich_text_cells(w);
    if (cells && !cells->empty()) {
      look->text.styled = cells->data();
      look->text.length = u32(cells->size());
    } else {
      look->text = string_source(text);
    }
  } else if (text && is_any_string(text->type()) && string_source(text).length > 0) {
    look->text = string_source(text);
  } else if (const Cell* options = facet(face, kFacetOptions); options && options->is(T_BLOCK)) {
    const mem::Series* s = series::buffer_of(options);
    // The first hint word that has a value after it ends the scan. That value is used only when it
    // is a string, so a later hint is never reached.
    for (u32 i = u32(options->series_index()); i + 1 < s->length(); i++) {
      if (!is_word(s->cells() + i, hint)) continue;
      if (s->cells()[i + 1].is(T_STRING)) {
        look->text = string_source(s->cells() + i + 1);
        look->hint = true;
      }
      break;
    }
  }
  const Cell* draw = facet(face, kFacetDraw);
  look->draw = draw && draw->is(T_BLOCK) && series::length_at(draw) > 0;
  return true;
}

// ---- the handlers of an event: system/view/awake with the event
bool script_dispatch(i32 type, const EventRecord& record, u32 flags) {
  static const char* const awake_path[] = {"view", "awake"};
  static const Cell frame_word = word::load("awake");
  const u32 done = view_words().done;
  // After a halt nothing more is handled: the event counts as taken, so
  // that it goes no further either.
  if (halt_held()) return true;
  Rooted awake(system_field(awake_path, 2));
  // Without a dispatcher nothing handles the event.
  if (!awake.cell.is(T_FUNCTION)) return false;
  event::LiveRecord live(&record);
  Rooted ev;
  // kFlagSpecial becomes event::kSpecialKey only for key and key-down events; for other types it
  // is dropped, so a click with kFlagSpecial reaches the handlers with neither bit.
  u32 bits = flags & ~kFlagSpecial;
  if ((flags & kFlagSpecial) && (type == kEventKey || type == kEventKeyDown)) bits |= event::kSpecialKey;
  event::make_backend_at(&ev.cell, u32(type), live.id(), bits);
  Rooted answer;
  if (!call_guarded(&awake.cell, &frame_word, &ev.cell, 1, &answer.cell)) {
    // An error that left the dispatch outside do-safe is printed as do-safe
    // prints one, and the loop goes on.
    if (answer.cell.is(T_ERROR) && g_services.print_error) g_services.print_error(&answer.cell);
    return false;
  }
  // Only an answer that is the word done stops the event; any other value, none included, lets it
  // go on.
  return is_word(&answer.cell, done);
}

bool widget_face(void* widget, Cell* out) {
  const auto* w = static_cast<const Widget*>(widget);
  if (!w || !w->face.is(T_OBJECT)) return false;
  *out = w->face;
  return true;
}

// The terminal's window system has no queue to hand events to.
bool send_event(const Cell*, bool) { return false; }

// ---- what the loop asks
bool mouse_wanted() {
  static const char* const path[] = {"view", "platform", "mouse-event?"};
  Cell v = system_field(path, 3);
  return v.is(T_LOGIC) && v.logic_value();
}

bool screens_resized(i32 columns, i32 rows) {
  static const char* const path[] = {"view", "screens"};
  Cell screens = system_field(path, 2);
  if (!screens.is(T_BLOCK) || series::length_at(&screens) < 1) return false;
  const Cell screen = series::buffer_of(&screens)->cells()[screens.series_index()];
  float x, y;
  Cell was = facet_value(&screen, kFacetSize);
  // Only the first screen is kept in step. When its size already equals the terminal's, e.g. 80x24
  // for 80 columns and 24 rows, false tells the loop nothing changed; otherwise the size is set
  // quietly as a pair and true is returned.
  if (pair_or_point(&was, &x, &y) && x == float(columns) && y == float(rows)) return false;
  Rooted held(screen);
  Cell size;
  pair::make_at(&size, columns, rows);
  set_facet_quiet(&held.cell, kFacetSize, &size);
  return true;
}

}  // namespace

i32 colour_support(const char* colorterm, [[maybe_unused]] const char* term) {
  auto has = [](const char* v, const char* part) { return v && std::strstr(v, part) != nullptr; };
  // Only a COLORTERM naming 24bit or truecolor raises the depth; TERM is not read.
  if (has(colorterm, "24bit") || has(colorterm, "truecolor")) return 4;
  // Anything else ("256" in either, an unknown terminal) gets the
  // 256-colour palette: true-colour escapes garble a terminal that lacks them.
  return 2;
}

bool backend_started() { return g_started; }

void start_backend() {
  if (g_started) return;
  view_words();
  widget_kind(0);  // the kinds' type words made before any face is read
  g_started = true;
  std::string colorterm, term;
  bool has_colorterm = platform::get_env("COLORTERM", &colorterm);
  bool has_term = platform::get_env("TERM", &term);
  set_colour_depth(colour_support(has_colorterm ? colorterm.c_str() : nullptr, has_term ? term.c_str() : nullptr));
  init_windows();
  install_hooks();
}

void install_hooks() {
  // Makes the View words before any hook can run, so install_hooks works on its own without
  // start_backend.
  view_words();
  set_pane_access(PaneAccess{pane_count, pane_widget});
  set_face_look(read_look);
  set_script_dispatch(script_dispatch);
  loop::set_hooks(loop::Hooks{mouse_wanted, screens_resized});
  g_services.widget_face = widget_face;
  g_services.send_event = send_event;
}

}  // namespace zot::view
