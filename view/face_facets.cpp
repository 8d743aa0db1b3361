/*
 * Turns facet and keyword names into canonical symbols, builds them once into g_words, and reads
 * face objects by looking those symbols up in the object's context. The facet, facet_value and
 * set_facet_quiet functions all go through field_of with a facet's symbol. face_widget and the
 * change-bit functions read the first and second cells of the face's state block through
 * state_cell. string_source exposes a string's raw units from its current index.
 */
#include "view/face_facets.h"

#include "datatypes/context.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "runtime/symbol.h"

#include <iterator>

namespace zot::view {

namespace {

// Kept in the same order and count as the Facet enum, since view_words stores each name's symbol
// at that enum index.
const char* const kFacetNames[kFacetCount] = {
    "type", "offset", "size",   "text",  "image",  "color", "menu", "data", "enabled?", "visible?", "selected", "flags",
    "options", "parent", "pane", "state", "rate", "edge", "para", "font", "actors", "extra", "draw"};

// Filled by view_words on its first call; g_words_made is set only after every entry is stored.
ViewWords g_words;
bool g_words_made = false;

u32 facet_symbol(Facet f) { return view_words().facets[f]; }

// The state block's cell n (0-based), null when state is no block that long.
Cell* state_cell(const Cell* face, u32 n) {
  // Cells count from the block's own index: a state at index 2 of a 4-cell series gives cell 3 for
  // n = 1 and null for n = 2, since 2 + 2 reaches the length.
  const Cell* state = facet(face, kFacetState);
  if (!state || !state->is(T_BLOCK)) return nullptr;
  mem::Series* s = series::buffer_of(state);
  u32 at = u32(state->series_index()) + n;
  return at < s->length() ? s->cells() + at : nullptr;
}

}  // namespace

// Word cells are compared through symbol::resolve too, so both sides of a comparison end up in the
// same canonical form.
u32 canonical(const char* text) { return symbol::resolve(symbol::make(text)); }

// Fifteen names, matching ViewWords::flags; a flag's position here is its index there.
const char* const kFlagNames[] = {"all-over", "focusable", "tri-state", "scrollable", "password", "no-sync", "fullscreen", "popup", "modal", "resize", "no-buttons", "no-max", "no-min", "no-title", "no-border"};

const ViewWords& view_words() {
  // After the first build this returns at once, so reading a word never makes a symbol.
  if (ZOT_LIKELY(g_words_made)) return g_words;
  ViewWords& w = g_words;
  for (u32 i = 0; i < kFacetCount; i++) w.facets[i] = canonical(kFacetNames[i]);
  for (std::size_t i = 0; i < std::size(kFlagNames); i++) w.flags[i] = canonical(kFlagNames[i]);
  w.align = canonical("align");
  w.v_align = canonical("v-align");
  w.wrap_q = canonical("wrap?");
  w.center = canonical("center");
  w.right = canonical("right");
  w.middle = canonical("middle");
  w.bottom = canonical("bottom");
  w.color = canonical("color");
  w.hint = canonical("hint");
  w.rich_text = canonical("rich-text");
  w.done = canonical("done");
  w.parent = canonical("parent");
  w.window = canonical("window");
  w.data = canonical("data");
  w.text_list = canonical("text-list");
  w.drop_down = canonical("drop-down");
  w.drop_list = canonical("drop-list");
  w.remove = canonical("remove");
  w.take = canonical("take");
  w.clear = canonical("clear");
  w.move = canonical("move");
  w.screen = canonical("screen");
  w.caret = canonical("caret");
  w.border_corners = canonical("border-corners");
  w.round = canonical("round");
  w.border_color = canonical("border-color");
  w.field = canonical("field");
  w.button = canonical("button");
  w.base = canonical("base");
  w.progress = canonical("progress");
  w.group_box = canonical("group-box");
  w.check = canonical("check");
  w.radio = canonical("radio");
  w.backdrop = canonical("backdrop");
  w.bold = canonical("bold");
  w.italic = canonical("italic");
  w.underline = canonical("underline");
  w.strike = canonical("strike");
  w.border = canonical("border");
  w.auto_sync_q = canonical("auto-sync?");
  w.view = canonical("view");
  w.awake = canonical("awake");
  w.platform = canonical("platform");
  w.mouse_event_q = canonical("mouse-event?");
  w.screens = canonical("screens");
  w.tui_helpers = canonical("TUI-helpers");
  // Set last, so a later call only skips the build once every canonical call above has returned.
  g_words_made = true;
  return w;
}

bool is_word(const Cell* c, u32 sym) { return is_any_word(c->type()) && symbol::resolve(c->word_symbol()) == sym; }

Cell* field_of(const Cell* object, u32 sym) {
  if (!object->is(T_OBJECT)) return nullptr;
  mem::Node ctx = object->object_context();
  i32 i = context::find_word(ctx, sym, true);
  // A negative index means the context has no such word.
  return i < 0 ? nullptr : context::value_at(ctx, u32(i));
}

Cell* facet(const Cell* face, Facet f) { return field_of(face, facet_symbol(f)); }

Cell facet_value(const Cell* face, Facet f) {
  // The cell is copied, so the result stays usable after the face's series move, unlike facet's
  // pointer.
  Cell v;
  const Cell* c = facet(face, f);
  if (c) {
    v = *c;
  } else {
    set_none(&v);
  }
  return v;
}

void set_facet_quiet(const Cell* face, Facet f, const Cell* value) {
  // Does nothing when the face lacks the facet.
  if (Cell* c = facet(face, f)) *c = *value;
}

Widget* face_widget(const Cell* face) {
  const Cell* h = state_cell(face, 0);
  // The handle must sit in the state block's first cell; any other value there means no widget.
  if (!h || !h->is(T_HANDLE)) return nullptr;
  Widget* w = widget_of_handle(h->handle_value());
  // A state block copied into another face names a widget that is not its.
  if (!w || !w->face.is(T_OBJECT) || w->face.object_context() != face->object_context()) return nullptr;
  return w;
}

u32 change_bits(const Cell* face) {
  const Cell* c = state_cell(face, 1);
  // A missing or non-integer second cell reads as no changes.
  return c && c->is(T_INTEGER) ? u32(c->int_value()) : 0;
}

void clear_change_bits(const Cell* face) {
  // Only an integer cell is zeroed; any other value is left as it is.
  if (Cell* c = state_cell(face, 1); c && c->is(T_INTEGER)) set_integer(c, 0);
}

u32 face_type(const Cell* face) {
  const Cell* t = facet(face, kFacetType);
  return t && is_any_word(t->type()) ? symbol::resolve(t->word_symbol()) : 0;
}

bool pair_or_point(const Cell* c, float* x, float* y) {
  if (c->is(T_PAIR)) {
    *x = float(i32(c->w2));
    *y = float(i32(c->w3));
    return true;
  }
  if (c->is(T_POINT2D)) {
    *x = point2d::x_of(c);
    *y = point2d::y_of(c);
    return true;
  }
  return false;
}

TextSource string_source(const Cell* s) {
  TextSource t;
  if (!is_any_string(s->type())) return t;
  const mem::Series* b = series::buffer_of(s);
  const i32 at = s->series_index();
  // A negative index, or one at or past the end, leaves the empty source.
  if (at < 0 || u32(at) >= b->length()) return t;
  t.unit_size = u8(b->unit());
  // The start moves by whole units: with 2-byte units and index 3, it is 6 bytes past the head,
  // and length counts the units left.
  t.units = b->head_ptr() + std::size_t(at) * b->unit();
  t.length = b->length() - u32(at);
  return t;
}

}  // namespace zot::view
