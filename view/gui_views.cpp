/*
 * Turns faces into widgets and keeps them in step with their facets. make_view reads a face's
 * flags, rate, offset, size, visibility and enabled state into a new widget and sets it up.
 * update_view applies only the facets whose change bits are set, runs the widget's update, then
 * asks for a redraw; update_facet first adjusts a text-list's selection. destroy_view frees a
 * face's pane depth-first before the face itself. After any step that may run handlers, the widget
 * pointer is read again from the face, since the handlers may have freed it.
 */
#include "view/gui_views.h"

#include <cstring>

#include "datatypes/series.h"
#include "runtime/errors.h"
#include "runtime/rooted.h"
#include "view/event_loop.h"
#include "view/face_facets.h"
#include "view/script_calls.h"
#include "view/timers.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

struct FlagWord {
  const char* text;
  u32 bit;
};
// flag_of_word pairs entry i here with symbol i of view_words().flags, so this table's order must
// match that symbol list.
constexpr FlagWord kFlagWords[] = {
    {"all-over", 0x1},           {"focusable", 0x2},         {"tri-state", 0x20000},   {"scrollable", 0x40000},
    {"password", 0x80000},       {"no-sync", 0x100000},      {"fullscreen", 0x200000}, {"popup", 0x1000000},
    {"modal", 0x2000000},        {"resize", 0x4000000},      {"no-buttons", 0x8000000}, {"no-max", 0x10000000},
    {"no-min", 0x20000000},      {"no-title", 0x40000000},   {"no-border", 0x80000000},
};
// Only these four face bits become widget flags; get_flags accepts the others, but widget_flags_of
// drops them.
constexpr u32 kFaceAllOver = 0x1, kFaceFocusable = 0x2, kFacePassword = 0x80000, kFaceFullScreen = 0x200000;

// Compares the word with each flag symbol in turn and returns the first match's bit; a word that
// matches none raises script/invalid-arg.
u32 flag_of_word(const Cell* word) {
  const u32* syms = view_words().flags;
  for (std::size_t i = 0; i < std::size(kFlagWords); i++)
    if (is_word(word, syms[i])) return kFlagWords[i].bit;
  raise_error(Err::ScriptInvalidArg, word);
}

u32 widget_flags_of(u32 face_flags) {
  u32 f = 0;
  if (face_flags & kFaceAllOver) f |= kWidgetAllOver;
  if (face_flags & kFaceFocusable) f |= kWidgetFocusable;
  if (face_flags & kFacePassword) f |= kWidgetPassword;
  if (face_flags & kFaceFullScreen) f |= kWidgetFullScreen;
  return f;
}

// A missing facet or a non-logic value counts as false, so a face without a visible facet is made
// hidden.
bool is_true(const Cell* c) { return c && c->is(T_LOGIC) && c->logic_value(); }

void set_flag(Widget* w, u32 bit, bool on) { w->flags = on ? (w->flags | bit) : (w->flags & ~bit); }

// Removes the face from the `parent` list of its font or para object.
void unlink_from(const Cell* face, Facet which) {
  const u32 parent_sym = view_words().parent;
  const Cell* sub = facet(face, which);
  if (!sub || !sub->is(T_OBJECT)) return;
  const Cell* list = field_of(sub, parent_sym);
  if (!list || !list->is(T_BLOCK)) return;
  mem::Series* s = series::buffer_of(list);
  Cell* cells = s->cells();
  // Only the first entry with the face's object context is removed: the cells after it shift down
  // one, and the tail shrinks by one cell.
  for (u32 i = 0, n = s->length(); i < n; i++) {
    if (cells[i].is(T_OBJECT) && cells[i].object_context() == face->object_context()) {
      std::memmove(cells + i, cells + i + 1, (n - i - 1) * sizeof(Cell));
      s->tail -= u32(sizeof(Cell));
      mem::touch(s);
      return;
    }
  }
}

// Recursion stops at a face without a widget, so that face's pane is not walked. Children are
// freed before their parent's widget.
void destroy_tree(const Cell* face) {
  if (!face->is(T_OBJECT)) return;
  Rooted held(*face);
  if (!face_widget(face)) return;
  unlink_from(face, kFacetFont);
  unlink_from(face, kFacetPara);
  Cell pane = facet_value(face, kFacetPane);
  if (pane.is(T_BLOCK)) {
    Rooted keep(pane);
    // Each child is read again from the block: nothing here runs Zot code,
    // but the block is the face's and stays as it is.
    for (u32 i = 0; i < series::buffer_of(&keep.cell)->length(); i++) {
      Cell child = series::buffer_of(&keep.cell)->cells()[i];
      destroy_tree(&child);
    }
  }
  // Freeing a child may have run handlers (a window activated, the focus
  // moved): the face's widget is read again.
  if (Widget* w = face_widget(&held.cell)) free_widget(w);
  // The state facet is set to none without notifying, which marks the face as shown no more.
  Cell none;
  set_none(&none);
  set_facet_quiet(&held.cell, kFacetState, &none);
}

}  // namespace

// A block is read from its current index to its end, and any entry that is not a flag word raises.
// For [modal popup] the result is 0x2000000 | 0x1000000 = 0x3000000; a repeated word changes
// nothing.
u32 get_flags(const Cell* flags) {
  if (flags->is(T_WORD)) return flag_of_word(flags);
  if (!flags->is(T_BLOCK)) return 0;
  u32 bits = 0;
  const mem::Series* s = series::buffer_of(flags);
  for (u32 i = u32(flags->series_index()); i < s->length(); i++) bits |= flag_of_word(s->cells() + i);
  return bits;
}

// An integer is ticks per second: 4 gives 250 ms, and 2000 gives 0 by integer division. A time is
// in seconds: 0.5 gives 500. Zero or negative values raise.
i32 rate_interval(const Cell* rate) {
  if (rate->is(T_NONE)) return 0;
  if (rate->is(T_INTEGER) && rate->int_value() > 0) return 1000 / rate->int_value();
  if (rate->is(T_TIME) && rate->float_value() > 0) {
    double ms = rate->float_value() * 1000.0;
    // A timer of a day and more ticks once a day at most.
    return ms >= 86400000.0 ? 86400000 : i32(ms);
  }
  raise_error(Err::ScriptInvalidFacetType, rate);
}

void set_rate(Widget* w, const Cell* rate) {
  i32 interval = rate_interval(rate);
  // Loops until remove_face_timer reports that no timer was removed, so every timer of the widget
  // goes before at most one is added.
  while (remove_face_timer(w)) {
  }
  if (!rate->is(T_NONE)) add_face_timer(w, interval);
}

Widget* make_view(const Cell* face_in, Widget* parent) {
  Rooted face(*face_in);
  const u32 type = face_type(&face.cell);
  const Cell flags = facet_value(&face.cell, kFacetFlags);
  u32 wflags = widget_flags_of(get_flags(&flags));
  const Cell rate = facet_value(&face.cell, kFacetRate);
  rate_interval(&rate);  // a bad rate is an error before anything is made
  float ox = 0, oy = 0, sx = 0, sy = 0;
  Cell offset = facet_value(&face.cell, kFacetOffset), size = facet_value(&face.cell, kFacetSize);
  pair_or_point(&offset, &ox, &oy);
  pair_or_point(&size, &sx, &sy);
  if (size.is(T_PAIR)) wflags |= kWidgetSizeIsPair;
  if (!is_true(facet(&face.cell, kFacetVisible))) wflags |= kWidgetHidden;
  if (!is_true(facet(&face.cell, kFacetEnabled))) wflags |= kWidgetDisabled;
  // A window's offset facet is not used for its place.
  if (type == view_words().window) ox = oy = 0;
  Widget* w = make_widget(parent);
  w->type = type;
  w->flags = wflags;
  w->left = ox;
  w->top = oy;
  w->right = ox + sx;
  w->bottom = oy + sy;
  w->face = face.cell;
  // A widget whose set-up failed (an error in its update) is not kept.
  struct Unmade {
    Widget* w;
    bool done = false;
    ~Unmade() {
      if (!done) free_widget(w);
    }
  } unmade{w};
  set_up_widget(w);
  // Only a widget with a parent extends its window's box, counts toward the caret, may take the
  // first focus and gets its image here.
  if (parent) {
    extend_window_box(w);
    count_caret_widget(w);
    initial_focus(w);
    Cell image = facet_value(&face.cell, kFacetImage);
    if (image.is(T_IMAGE)) image_to_cells(w, &image);
  }
  if (!rate.is(T_NONE)) add_face_timer(w, rate_interval(&rate));
  // done is set only after every step above has passed, so leaving earlier frees the widget
  // through the guard.
  unmade.done = true;
  return w;
}

void update_view(const Cell* face_in) {
  Rooted face(*face_in);
  Widget* w = face_widget(&face.cell);
  if (!w) return;
  // One bit per facet: a changed size sets bit 1 << kFacetSize.
  const u32 bits = change_bits(&face.cell);
  const bool window = w->window;
  auto changed = [bits](Facet f) { return (bits & (1u << f)) != 0; };
  if (changed(kFacetRate)) {
    Cell rate = facet_value(&face.cell, kFacetRate);
    set_rate(w, &rate);
  }
  float x, y;
  Cell v = facet_value(&face.cell, kFacetOffset);
  // Moving keeps the widget's size: a widget from left 2 to right 12, moved to x 5, ends at left
  // 5, right 15. A window's offset change is ignored.
  if (changed(kFacetOffset) && !window && pair_or_point(&v, &x, &y)) {
    float width = w->right - w->left, height = w->bottom - w->top;
    w->left = x;
    w->top = y;
    set_widget_size(w, width, height);
  }
  v = facet_value(&face.cell, kFacetSize);
  if (changed(kFacetSize) && pair_or_point(&v, &x, &y)) {
    set_widget_size(w, x, y);
    set_flag(w, kWidgetSizeIsPair, v.is(T_PAIR));
    if (window) fit_window(w);
  }
  // On a window, none focuses the window itself, and an object with a widget takes the focus. Any
  // other value changes nothing.
  if (changed(kFacetSelected) && window) {
    v = facet_value(&face.cell, kFacetSelected);
    if (v.is(T_NONE)) {
      set_focus(w, window_of(w));
    } else if (Widget* target = v.is(T_OBJECT) ? face_widget(&v) : nullptr) {
      set_focus(target, window_of(target));
    }
    // The handlers of the focus change may have freed it.
    w = face_widget(&face.cell);
    if (!w) return;
  }
  if (changed(kFacetEnabled)) set_flag(w, kWidgetDisabled, !is_true(facet(&face.cell, kFacetEnabled)));
  if (changed(kFacetVisible)) set_flag(w, kWidgetHidden, !is_true(facet(&face.cell, kFacetVisible)));
  // Only all-over and password are applied again; focusable and fullscreen keep the values they
  // had when the widget was made.
  if (changed(kFacetFlags)) {
    v = facet_value(&face.cell, kFacetFlags);
    u32 f = get_flags(&v);
    set_flag(w, kWidgetAllOver, f & kFaceAllOver);
    set_flag(w, kWidgetPassword, f & kFacePassword);
  }
  if (changed(kFacetImage)) {
    v = facet_value(&face.cell, kFacetImage);
    image_to_cells(w, &v);
  }
  {
    AutoSyncOff off;
    w->update(w);
  }
  // The change bits are cleared even when the update freed the widget.
  if ((w = face_widget(&face.cell))) request_redraw(w);
  clear_change_bits(&face.cell);
}

void update_facet(const Cell* owner_in, const Cell* word, const Cell* value, const Cell* action, i32 index,
                  i32 part) {
  Rooted owner(*owner_in);
  Widget* w = face_widget(&owner.cell);
  if (!w) return;
  const ViewWords& v = view_words();
  const u32 data_sym = v.data, text_list = v.text_list, drop_down = v.drop_down, drop_list = v.drop_list;
  if (is_word(word, data_sym)) {
    if (w->type == text_list) {
      if (!value->is(T_BLOCK)) return;
      const u32 removing[] = {v.remove, v.take, v.clear, v.move};
      bool shrinks = false;
      for (u32 sym : removing) shrinks = shrinks || is_word(action, sym);
      // After a shrinking action, w->data is pulled back to the index when the index lies before
      // it (a negative index gives 0), and to 0 when everything from index 0 is removed. The
      // selected facet is capped at length - part: with a length of 10 and a part of 3, at most 7.
      if (shrinks) {
        // The data's length, as it is before the change: the target may be
        // a position inside it (remove at data 3).
        const Cell data = facet_value(&owner.cell, kFacetData);
        const i32 length = data.is(T_BLOCK) ? series::length_at(&data) : series::length_at(value);
        if (index < w->data) w->data = index < 0 ? 0 : index;
        if (index == 0 && part >= length) w->data = 0;
        if (Cell* sel = facet(&owner.cell, kFacetSelected); sel && sel->is(T_INTEGER)) {
          i32 most = length - part < 0 ? 0 : length - part;
          if (sel->int_value() > most) set_integer(sel, most);
        }
      }
    } else if ((w->type == drop_down || w->type == drop_list) && part == 0) {
      return;
    }
  }
  update_view(&owner.cell);
}

void destroy_view(const Cell* face) {
  Widget* w = face->is(T_OBJECT) ? face_widget(face) : nullptr;
  if (!w) return;
  // Read before the tree is freed, since w is gone afterwards.
  const bool window = w->window;
  destroy_tree(face);
  if (!window) return;
  loop::post_quit();
  if (window_count() > 0) display().redraw_requested = true;
  loop::window_closed();
}

Widget* face_widget_or_make(const Cell* face) {
  Widget* w = face_widget(face);
  return w ? w : make_view(face, nullptr);
}

// Takes the newest window each round. A window whose face still names it goes through
// destroy_view; otherwise only its widget is freed.
void destroy_all_windows() {
  while (u32 n = window_count()) {
    Widget* w = window_at(n - 1)->widget;
    Rooted face(w ? w->face : Cell{});
    if (face.cell.is(T_OBJECT) && face_widget(&face.cell) == w) {
      destroy_view(&face.cell);
    } else if (w) {
      free_widget(w);  // a window whose face no longer names it
    }
    // Handlers of the focus changes may have made windows: each round must
    // still take one away.
    if (window_count() >= n) break;
  }
}

}  // namespace zot::view
