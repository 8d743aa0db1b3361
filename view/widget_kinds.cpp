#include "view/widget_kinds.h"

#include "datatypes/series.h"
#include "runtime/rooted.h"
#include "view/colours.h"
#include "view/dispatch.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/script_calls.h"
#include "view/windows.h"

namespace zot::view {

namespace {

// ---- button: Space clicks it
void button_render(i32 x, i32 y, Widget* w) { render_face(x, y, w, kPaintEscapes | (has_focus(w) ? kAttrReverse : 0)); }

i32 button_event(Widget* w, i32 type, EventRecord*  record) {
  if (type != kEventKey) return 0;
  if (record->code == ' ') {
    u32 epoch = widget_epoch();
    send_to_widget(kEventClick, w, 0, 0, 0);
    if (widget_epoch() != epoch) return 0;
  }
  request_redraw(w);
  return 0;
}

// ---- base: may only place the caret of another face
Widget* caret_face_widget(const Widget* w) {
  const u32 caret_sym = view_words().caret;
  const Cell* options = facet(&w->face, kFacetOptions);
  if (!options || !options->is(T_BLOCK)) return nullptr;
  const mem::Series* s = series::buffer_of(options);
  const u32 from = u32(options->series_index()), n = s->length() > from ? s->length() - from : 0;
  if (n % 2) return nullptr;
  Widget* found = nullptr;
  for (u32 i = from; i + 1 < s->length(); i += 2) {
    const Cell* value = s->cells() + i + 1;
    if (is_word(s->cells() + i, caret_sym) && value->is(T_OBJECT)) {
      if (Widget* c = face_widget(value)) found = c;
    }
  }
  return found;
}

void base_render(i32 x, i32 y, Widget* w) {
  if (!(w->flags & kWidgetCaretPlacer)) {
    render_face(x, y, w, kPaintEscapes);
    return;
  }
  if (Widget* c = caret_face_widget(w); c && has_focus(c)) place_caret(x, y);
}

void set_up_base(Widget* w) {
  const u32 caret_sym = view_words().caret;
  w->render = base_render;
  const Cell* options = facet(&w->face, kFacetOptions);
  if (!options || !options->is(T_BLOCK)) return;
  const mem::Series* s = series::buffer_of(options);
  const u32 from = u32(options->series_index()), n = s->length() > from ? s->length() - from : 0;
  if (n % 2) return;
  for (u32 i = from; i + 1 < s->length(); i += 2) {
    if (!is_word(s->cells() + i, caret_sym)) continue;
    w->flags |= kWidgetCaretPlacer;
    const Cell* value = s->cells() + i + 1;
    if (Widget* c = value->is(T_OBJECT) ? face_widget(value) : nullptr) {
      c->flags |= kWidgetCaret;
      if (has_focus(c)) place_caret(0, 0);
    }
  }
}

// ---- progress: a bar of "#" built by the helpers
void progress_update(Widget* w) {
  Rooted face(w->face);
  call_helper("make-progress-ui", &face.cell);
}
void progress_render(i32 x, i32 y, Widget* w) { render_face(x, y, w, 0); }

// ---- check and radio: the mark and the text are the widget's own text
constexpr u32 kMarkOnly = kPaintEscapes | kPaintSkipText;

void store_widget_text(Widget* w, const char* helper) {
  Rooted face(w->face);
  u32 epoch = widget_epoch();
  Rooted text(call_helper(helper, &face.cell));
  // The helper's handlers may have freed the widget.
  if (widget_epoch() != epoch && face_widget(&face.cell) != w) return;
  if (is_any_string(text.cell.type())) w->widget_text = text.cell.series_node();
}
void check_update(Widget* w) { store_widget_text(w, "make-checkbox-ui"); }
void radio_update(Widget* w) { store_widget_text(w, "make-radio-ui"); }
void mark_render(i32 x, i32 y, Widget* w) { render_face(x, y, w, kMarkOnly | (has_focus(w) ? kAttrReverse : 0)); }

// Toggles (check) or sets (radio) the data, then shows it and tells the face.
i32 mark_event(Widget* w, i32 type, EventRecord* record, bool radio) {
  if (type == kEventFocus) {
    request_redraw(w);
    return 0;
  }
  bool trigger = type == kEventClick || (type == kEventKey && record->code == ' ');
  if (!trigger) return 0;
  Rooted face(w->face);
  Cell* data = facet(&face.cell, kFacetData);
  if (!data) return 0;
  if (radio || data->is(T_NONE)) {
    set_logic(data, true);
  } else if (data->is(T_LOGIC)) {
    set_logic(data, !data->logic_value());
  } else {
    set_logic(data, false);
  }
  u32 epoch = widget_epoch();
  w->update(w);
  if (widget_epoch() != epoch && face_widget(&face.cell) != w) return 0;
  request_redraw(w);
  send_code(kEventChange, w, 0);
  return 0;
}
i32 check_event(Widget* w, i32 type, EventRecord* record) { return mark_event(w, type, record, false); }
i32 radio_event(Widget* w, i32 type, EventRecord* record) { return mark_event(w, type, record, true); }

// ---- group-box: a border and a title
void group_box_render(i32 x, i32 y, Widget* w) {
  const ViewWords& words = view_words();
  const u32 corners_sym = words.border_corners, round_sym = words.round, colour_sym = words.border_color,
            color_sym = words.color;
  render_face(x, y, w, kPaintSkipText);
  ScreenBuffer& screen = display().screen;
  Rect clip = clip_rect(x, y, w, screen.width(), screen.height());
  bool round = false;
  bool coloured = false;
  u32 border = kColourDefault;
  const Cell* options = facet(&w->face, kFacetOptions);
  if (options && options->is(T_BLOCK)) {
    const mem::Series* s = series::buffer_of(options);
    for (u32 i = u32(options->series_index()); i + 1 < s->length(); i++) {
      const Cell* k = s->cells() + i;
      const Cell* v = s->cells() + i + 1;
      if (is_word(k, corners_sym) && is_word(v, round_sym)) round = true;
      if (is_word(k, colour_sym) && v->is(T_TUPLE)) {
        border = rgb_to_palette(tuple_to_rgb(v));
        coloured = true;
      }
    }
  }
  i32 width, height;
  widget_size(w, &width, &height);
  if (width < 1 || height < 1) return;
  const i32 right = x + width - 1, bottom = y + height - 1;
  auto put = [&](i32 cx, i32 cy, u32 cp) {
    if (cx < clip.left || cx >= clip.right || cy < clip.top || cy >= clip.bottom) return;
    ScreenCell& c = screen.at(cx, cy);
    c.code_point = cp;
    c.attributes = 0;
    if (coloured) c.foreground = border;
  };
  for (i32 cx = x + 1; cx < right; cx++) {
    put(cx, y, 0x2500);
    put(cx, bottom, 0x2500);
  }
  for (i32 cy = y + 1; cy < bottom; cy++) {
    put(x, cy, 0x2502);
    put(right, cy, 0x2502);
  }
  put(x, y, round ? 0x256D : 0x250C);
  put(right, y, round ? 0x256E : 0x2510);
  put(x, bottom, round ? 0x2570 : 0x2514);
  put(right, bottom, round ? 0x256F : 0x2518);
  const Cell* text = facet(&w->face, kFacetText);
  if (!text || !text->is(T_STRING)) return;
  TextStyle style;
  style.paint_flags = kPaintEscapes;
  const Cell* font = facet(&w->face, kFacetFont);
  const Cell* colour = font ? field_of(font, color_sym) : nullptr;
  if (colour && colour->is(T_TUPLE)) style.foreground = rgb_to_palette(tuple_to_rgb(colour));
  // The title keeps the background the face was filled with.
  const Cell* fill = facet(&w->face, kFacetColor);
  if (fill && fill->is(T_TUPLE)) style.background = rgb_to_palette(tuple_to_rgb(fill));
  draw_text(screen, string_source(text), x + 1, y, clip, style);
}

}  // namespace

void place_caret(i32 column, i32 row) {
  FrameState& f = display().frame;
  f.caret_column = column;
  f.caret_row = row;
}

void set_up_widget(Widget* w) {
  const ViewWords& v = view_words();
  const u32 window = v.window, field = v.field, button = v.button, base = v.base, progress = v.progress,
            group_box = v.group_box, check = v.check, radio = v.radio, text_list = v.text_list,
            rich_text = v.rich_text;
  const u32 t = w->type;
  if (t == window) {
    make_window(w);
    fit_window(w);
  } else if (t == field) {
    set_up_field(w);
  } else if (t == button) {
    w->render = button_render;
    w->event = button_event;
  } else if (t == base) {
    set_up_base(w);
  } else if (t == progress) {
    w->update = progress_update;
    w->render = progress_render;
    w->update(w);
  } else if (t == group_box) {
    w->render = group_box_render;
  } else if (t == check || t == radio) {
    w->update = t == check ? check_update : radio_update;
    w->render = mark_render;
    w->event = t == check ? check_event : radio_event;
    w->update(w);
  } else if (t == text_list) {
    set_up_text_list(w);
  } else if (t == rich_text) {
    set_up_rich_text(w);
  }
}

}  // namespace zot::view
