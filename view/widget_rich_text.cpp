// The rich-text widget: the face's text as styled cells, coloured and
// attributed by the style block in its data, and the text metrics that the
// View scripts ask of rich-text faces.
#include <climits>

#include "datatypes/context.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "runtime/errors.h"
#include "runtime/unicode.h"
#include "view/colours.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/widget_kinds.h"

namespace zot::view {

namespace {

using Cells = std::vector<ScreenCell>;

Cells* cells_of(const Widget* w);

void free_cells(Widget* w) {
  delete cells_of(w);
  w->type_data = nullptr;
}

Cells* cells_of(const Widget* w) {
  return w->free_type_data == free_cells ? static_cast<Cells*>(w->type_data) : nullptr;
}

i32 width_of(u32 cp) {
  int w = unicode::char_width(cp);
  return w < 0 ? 0 : w;
}

// The value a word stands for (a style's colour may be named), unset when none.
Cell word_value(const Cell* v) {
  Cell value;
  set_unset(&value);
  if (is_any_word(v->type()) && v->word_resolved()) {
    if (const Cell* slot = context::value_at(v->word_context(), u32(v->word_index()))) value = *slot;
  }
  return value;
}

ZOT_NORETURN void bad_style(const Cell* style, u32 at) {
  Cell position = *style;
  position.set_series_index(i32(at));
  const Cell* v = series::buffer_of(style)->cells() + at;
  bool self = v->is(T_BLOCK) && v->series_node() == style->series_node();
  raise_error(self ? Err::ScriptDrawInfinite : Err::ScriptDrawInvalid, &position);
}

void apply_styles(Cells& cells, const Cell* style) {
  const ViewWords& words = view_words();
  const u32 backdrop = words.backdrop, bold = words.bold, italic = words.italic, underline = words.underline,
            strike = words.strike, border = words.border;
  const mem::Series* s = series::buffer_of(style);
  u32 from = 0, to = 0;  // the range the styles apply to; empty at first
  const u32 length = u32(cells.size());
  for (u32 i = u32(style->series_index()); i < s->length(); i++) {
    const Cell* v = s->cells() + i;
    if (v->is(T_PAIR)) {
      i64 start = i64(i32(v->w2)) - 1, count = i32(v->w3);
      if (start < 0) start = 0;
      i64 end = count > 0 ? start + count : start;
      from = u32(start > length ? length : start);
      to = u32(end > length ? length : end);
    } else if (v->is(T_TUPLE)) {
      u32 colour = rgb_to_palette(tuple_to_rgb(v));
      for (u32 c = from; c < to; c++) cells[c].foreground = colour;
    } else if (is_word(v, backdrop)) {
      if (i + 1 >= s->length()) bad_style(style, i);
      Cell colour = s->cells()[i + 1];
      if (colour.is(T_WORD)) colour = word_value(&colour);
      if (!colour.is(T_TUPLE)) bad_style(style, i + 1);
      i++;
      u32 bg = rgb_to_palette(tuple_to_rgb(&colour));
      for (u32 c = from; c < to; c++) cells[c].background = bg;
    } else if (is_word(v, bold) || is_word(v, italic)) {
      u32 bit = is_word(v, bold) ? kAttrBold : kAttrItalic;
      for (u32 c = from; c < to; c++) cells[c].attributes |= bit;
    } else if (is_word(v, underline) || is_word(v, strike) || is_word(v, border)) {
      u32 bit = is_word(v, underline) ? kAttrUnderline : is_word(v, strike) ? kAttrStrike : 0;
      for (u32 c = from; c < to; c++) cells[c].attributes |= bit;
      // A line's colour and style are read and have no look here.
      if (i + 1 < s->length() && s->cells()[i + 1].is(T_TUPLE)) {
        i++;
        if (i + 1 < s->length() && s->cells()[i + 1].is(T_LIT_WORD)) i++;
      }
    } else if (v->is(T_STRING) || v->is(T_INTEGER) || v->is(T_FLOAT)) {
      // A font's name or size: one font on a terminal.
    } else {
      bad_style(style, i);
    }
  }
}

void rich_text_update(Widget* w) {
  const Cell text = facet_value(&w->face, kFacetText);
  Cells* cells = cells_of(w);
  if (!cells) return;
  cells->clear();
  const TextSource t = string_source(&text);
  const Cell data = facet_value(&w->face, kFacetData);
  if (!text.is(T_STRING) || t.length == 0 || !data.is(T_BLOCK)) return;
  u32 background = 0;
  const Cell colour = facet_value(&w->face, kFacetColor);
  if (colour.is(T_TUPLE)) background = rgb_to_palette(tuple_to_rgb(&colour));
  cells->resize(t.length);
  for (u32 i = 0; i < t.length; i++) (*cells)[i] = ScreenCell{t.at(i), background, 0, 0};
  apply_styles(*cells, &data);
}

// Where each character of the text starts when laid out in a box of the
// given width: lines break at line feeds and before a character that would
// end past the box; a character wider than the box at a line's start ends
// the walk. Positions holds one entry per character laid out, then the end.
struct Place {
  i32 column, line;
};
std::vector<Place> lay_out(const TextSource& t, i32 box_width) {
  std::vector<Place> places;
  places.reserve(t.length + 1);
  i32 column = 0, line = 0;
  for (u32 i = 0; i < t.length; i++) {
    const u32 c = t.at(i);
    if (c == '\n') {
      places.push_back(Place{column, line});
      column = 0;
      line++;
      continue;
    }
    const i32 cw = width_of(c);
    if (column + cw > box_width) {
      if (column == 0) break;
      column = 0;
      line++;
    }
    places.push_back(Place{column, line});
    column += cw;
  }
  places.push_back(Place{column, line});
  return places;
}

void rich_text_render(Canvas& canvas, i32 x, i32 y, Widget* w) { render_face(canvas, x, y, w, 0); }

void set_up_rich_text(Widget* w) {
  if (w->free_type_data) w->free_type_data(w);
  w->type_data = new Cells;
  w->free_type_data = free_cells;
  w->update(w);
}

}  // namespace

const WidgetKind kRichTextKind = {"rich-text", rich_text_render, nullptr, rich_text_update, set_up_rich_text};

const std::vector<ScreenCell>* rich_text_cells(const Widget* w) { return cells_of(w); }

WrappedSize measure_wrapped(const TextSource& text, i32 limit) {
  WrappedSize size{0, 1};
  i32 line = 0;
  for (u32 i = 0; i < text.length; i++) {
    const u32 c = text.at(i);
    if (c == '\n') {
      size.lines++;
      line = 0;
      continue;
    }
    const i32 cw = width_of(c);
    if (limit > 0 && line + cw > limit) {
      if (cw > limit) break;
      size.lines++;
      line = 0;
    }
    line += cw;
    if (line > size.width) size.width = line;
  }
  return size;
}

void text_box_metrics(const Cell* face, const Cell* argument, i32 kind, Cell* out) {
  const Cell text = facet_value(face, kFacetText);
  const TextSource t = string_source(&text);
  const Cell size = facet_value(face, kFacetSize);
  float fw = 0, fh = 0;
  i32 box_width = INT_MAX;
  if (pair_or_point(&size, &fw, &fh)) box_width = to_cells(fw);
  if (kind == 2) {
    set_float(out, 1.0);
    return;
  }
  if (kind == 3) {
    WrappedSize s = measure_wrapped(t, box_width == INT_MAX ? 0 : (box_width < 1 ? 1 : box_width));
    point2d::set(out, float(s.width), float(s.lines));
    return;
  }
  const std::vector<Place> places = lay_out(t, box_width);
  const i32 laid = i32(places.size()) - 1;  // characters laid out
  if (kind == 0 || kind == 6) {
    i32 n = argument->is(T_INTEGER) ? argument->int_value() : 1;
    if (n < 1) n = 1;
    if (n > laid + 1) n = laid + 1;
    const Place p = places[std::size_t(n - 1)];
    if (kind == 0) {
      point2d::set(out, float(p.column), float(p.line));
    } else {
      const i32 after = n <= laid ? p.column + width_of(t.at(u32(n - 1))) : p.column;
      point2d::set(out, float(after), float(p.line + 1));
    }
    return;
  }
  if (kind == 1 || kind == 5) {
    float fx = 0, fy = 0;
    pair_or_point(argument, &fx, &fy);
    const i32 x = to_cells(fx), y = to_cells(fy);
    i32 index = laid + 1;  // past every line: the end of the text
    for (i32 i = 0; i <= laid; i++) {
      const Place p = places[std::size_t(i)];
      if (p.line < y) continue;
      if (p.line > y) {
        index = i + 1;  // the line's end: the place where the next line starts
        break;
      }
      const i32 cw = i < laid ? width_of(t.at(u32(i))) : 0;
      if (i == laid || (x >= p.column && x < p.column + (cw > 0 ? cw : 1)) || t.at(u32(i)) == '\n') {
        index = i + 1;
        break;
      }
    }
    if (kind == 5 && index > laid) index = laid;
    set_integer(out, index);
    return;
  }
  const i32 lines = laid >= 0 ? places.back().line + 1 : 1;
  set_integer(out, lines);
}

}  // namespace zot::view
