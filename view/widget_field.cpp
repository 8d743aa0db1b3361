// The field widget: one row of editable text with a caret. Keys edit the
// face's text string in place; the edit record keeps the caret.
#include "datatypes/string.h"
#include "runtime/rooted.h"
#include "runtime/unicode.h"
#include "view/dispatch.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

i32 width_of(u32 cp) {
  int w = unicode::char_width(cp);
  return w < 0 ? 0 : w;
}

// The record kept in step with the text as it is now: a script may have
// changed the text since the last key, so the caret never stands past its
// tail and the widths are those of its characters.
void sync_record(EditRecord* e, const TextSource& text) {
  if (e->caret_index < 0) e->caret_index = 0;
  if (u32(e->caret_index) > text.length) e->caret_index = i32(text.length);
  i32 column = 0, width = 0;
  for (u32 i = 0; i < text.length; i++) {
    if (i == u32(e->caret_index)) column = width;
    width += width_of(text.at(i));
  }
  if (u32(e->caret_index) == text.length) column = width;
  e->caret_column = column;
  e->text_width = width;
}

void field_render(i32 x, i32 y, Widget* w) {
  w->bottom = w->top + 1.0f;
  render_face(x, y, w, (w->flags & kWidgetPassword) ? (kPaintEscapes | kPaintMask) : kPaintEscapes);
  EditRecord* e = edit_record(w);
  if (!e || !has_focus(w)) return;
  const Cell* text = facet(&w->face, kFacetText);
  if (text) sync_record(e, string_source(text));
  place_caret(x + e->caret_column, y);
}

// The face's text string; a new empty one when it holds none.
Cell text_of(Widget* w) {
  Cell text = facet_value(&w->face, kFacetText);
  if (is_any_string(text.type())) return text;
  Rooted made;
  string::make_at(&made.cell, 10);
  set_facet_quiet(&w->face, kFacetText, &made.cell);
  return made.cell;
}

i32 field_event(Widget* w, i32 type, EventRecord* record) {
  if (type != kEventClick && type != kEventKey) return 0;
  EditRecord* e = edit_record(w);
  if (!e) return 0;
  Rooted text(text_of(w));
  sync_record(e, string_source(&text.cell));
  const i32 at = text.cell.series_index();
  i32 width, height;
  widget_size(w, &width, &height);
  if (type == kEventClick) {
    i32 lines;
    u32 characters;
    i32 limit = to_cells(record->x);
    i32 column = measure_text(string_source(&text.cell), limit < 0 ? 0 : limit, &characters, &lines);
    e->caret_index = i32(characters);
    e->caret_column = column;
    sync_record(e, string_source(&text.cell));
    request_redraw(w);
    return 0;
  }
  const i32 code = record->code;
  if (code == 0 || code == 9 || code == 13) return 0;
  const TextSource t = string_source(&text.cell);
  bool edited = false;
  if (code == 2 || code == kKeyLeft) {
    if (e->caret_index > 0) {
      e->caret_index--;
      e->caret_column -= width_of(t.at(u32(e->caret_index)));
    }
  } else if (code == 6 || code == kKeyRight) {
    if (u32(e->caret_index) < t.length) {
      e->caret_column += width_of(t.at(u32(e->caret_index)));
      e->caret_index++;
    }
  } else if (code == kKeyHome) {
    e->caret_index = 0;
    e->caret_column = 0;
  } else if (code == kKeyEnd) {
    e->caret_index = i32(t.length);
    e->caret_column = e->text_width;
  } else if (code == 8 || code == 127) {
    if (e->caret_index > 0) {
      i32 gone = width_of(t.at(u32(e->caret_index - 1)));
      string::remove_char(&text.cell, at + e->caret_index - 1);
      e->caret_index--;
      e->caret_column -= gone;
      e->text_width -= gone;
      edited = true;
    }
  } else if (code >= 32 && code <= 0x10FFFF) {
    i32 cw = width_of(u32(code));
    if (e->text_width + cw > width) return 0;
    string::insert_char(string::buffer_of(&text.cell), at + e->caret_index, u32(code));
    e->caret_index++;
    e->caret_column += cw;
    e->text_width += cw;
    edited = true;
  } else if (code != 10) {
    return 0;
  }
  request_redraw(w);
  // The handlers hear of the new text (the field's data follows it). They
  // may free the widget: nothing here touches it afterwards.
  if (edited) send_code(kEventChange, w, 0);
  return 0;
}

void free_edit_record(Widget* w) {
  delete static_cast<EditRecord*>(w->type_data);
  w->type_data = nullptr;
}

}  // namespace

EditRecord* edit_record(Widget* w) {
  return w->free_type_data == free_edit_record ? static_cast<EditRecord*>(w->type_data) : nullptr;
}

void set_up_field(Widget* w) {
  w->flags |= kWidgetCaret;
  if (w->free_type_data) w->free_type_data(w);
  auto* e = new EditRecord;
  w->type_data = e;
  w->free_type_data = free_edit_record;
  w->render = field_render;
  w->event = field_event;
  const Cell* text = facet(&w->face, kFacetText);
  if (text && is_any_string(text->type())) {
    i32 width, height, lines;
    u32 characters;
    widget_size(w, &width, &height);
    i32 fits = measure_text(string_source(text), width, &characters, &lines);
    e->caret_index = i32(characters);
    e->caret_column = fits;
    e->text_width = fits;
  }
}

}  // namespace zot::view
