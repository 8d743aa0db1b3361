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

// Notes the text as the field left it.
void note_text(EditRecord* e, const Cell* text) {
  e->text = text->series_node();
  e->stamp = string::buffer_of(text)->stamp;
  e->index = u32(text->series_index());
}

// The record kept in step with the text as it is now. A text the field did
// not edit (another string, or one a script changed) is measured again as
// at set-up: its width is that of the characters that fit in the field. The
// caret never stands past the text's tail, and its column is that of the
// characters before it.
void sync_record(EditRecord* e, const Cell* text, i32 field_width) {
  const TextSource t = string_source(text);
  if (e->text != text->series_node() || e->stamp != string::buffer_of(text)->stamp ||
      e->index != u32(text->series_index())) {
    u32 characters;
    i32 lines;
    e->text_width = measure_text(t, field_width, &characters, &lines);
    note_text(e, text);
  }
  if (e->caret_index < 0) e->caret_index = 0;
  if (u32(e->caret_index) > t.length) e->caret_index = i32(t.length);
  i32 column = 0;
  for (u32 i = 0; i < u32(e->caret_index); i++) column += width_of(t.at(i));
  e->caret_column = column;
}

i32 field_width(const Widget* w) {
  i32 width, height;
  widget_size(w, &width, &height);
  return width;
}

void field_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  w->bottom = w->top + 1.0f;
  render_face(canvas, x, y, w, (w->flags & kWidgetPassword) ? (kPaintEscapes | kPaintMask) : kPaintEscapes);
  EditRecord* e = edit_record(w);
  if (!e || !has_focus(w)) return;
  const Cell text = facet_value(&w->face, kFacetText);
  if (is_any_string(text.type())) sync_record(e, &text, field_width(w));
  canvas.place_caret(x + e->caret_column, y);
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
  const i32 width = field_width(w);
  sync_record(e, &text.cell, width);
  const i32 at = text.cell.series_index();
  if (type == kEventClick) {
    i32 lines;
    u32 characters;
    i32 limit = to_cells(record->x);
    i32 column = measure_text(string_source(&text.cell), limit < 0 ? 0 : limit, &characters, &lines);
    e->caret_index = i32(characters);
    e->caret_column = column;
    sync_record(e, &text.cell, width);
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
      note_text(e, &text.cell);
      edited = true;
    }
  } else if (code >= 32 && code <= 0x10FFFF) {
    i32 cw = width_of(u32(code));
    if (e->text_width + cw > width) return 0;
    string::insert_char(string::buffer_of(&text.cell), at + e->caret_index, u32(code));
    e->caret_index++;
    e->caret_column += cw;
    e->text_width += cw;
    note_text(e, &text.cell);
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

void set_up_field(Widget* w) {
  w->flags |= kWidgetCaret;
  if (w->free_type_data) w->free_type_data(w);
  auto* e = new EditRecord;
  w->type_data = e;
  w->free_type_data = free_edit_record;
  const Cell text = facet_value(&w->face, kFacetText);
  if (is_any_string(text.type())) {
    // The caret after the characters that fit.
    sync_record(e, &text, field_width(w));
    u32 characters;
    i32 lines;
    e->caret_column = measure_text(string_source(&text), field_width(w), &characters, &lines);
    e->caret_index = i32(characters);
  }
}

}  // namespace

EditRecord* edit_record(Widget* w) {
  return w->free_type_data == free_edit_record ? static_cast<EditRecord*>(w->type_data) : nullptr;
}

const WidgetKind kFieldKind = {"field", field_render, field_event, nullptr, set_up_field};

}  // namespace zot::view
