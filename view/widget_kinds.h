// The widgets by face type. A kind is one entry of the table of kinds (its
// face type word, its render, event and update callbacks and its set-up)
// and one file: widget_window.cpp, widget_field.cpp, widget_button.cpp,
// widget_base.cpp, widget_progress.cpp, widget_group_box.cpp,
// widget_check.cpp and widget_radio.cpp (with the mark they share,
// widget_marks.h), widget_text_list.cpp, widget_rich_text.cpp. Any other
// type keeps the default widget.
#pragma once

#include <vector>

#include "view/text_layout.h"
#include "view/widget.h"

namespace zot::view {

struct WidgetKind {
  const char* type;           // the face type word
  RenderFn render;            // null: the face, painted with escapes read
  EventFn event;              // null: nothing
  UpdateFn update;            // null: nothing
  void (*set_up)(Widget* w);  // run once the callbacks are in; null: nothing
};

extern const WidgetKind kWindowKind;
extern const WidgetKind kFieldKind;
extern const WidgetKind kButtonKind;
extern const WidgetKind kBaseKind;
extern const WidgetKind kProgressKind;
extern const WidgetKind kGroupBoxKind;
extern const WidgetKind kCheckKind;
extern const WidgetKind kRadioKind;
extern const WidgetKind kTextListKind;
extern const WidgetKind kRichTextKind;

// The kind of a face type (its word's canonical symbol); null for a type
// without one. The symbols are made at the first call (start_backend makes
// it before any face is read).
const WidgetKind* widget_kind(u32 type);
// Installs the kind of w->type (its face is set already).
void set_up_widget(Widget* w);

// A field's edit record: the caret as characters from the text's head and
// as a column, and the text's width in cells.
struct EditRecord {
  i32 caret_index = 0;
  i32 caret_column = 0;
  i32 text_width = 0;
  // The text the record was last brought in step with: another text, or a
  // change the field did not make, is measured again.
  mem::Node text = 0;
  u64 stamp = 0;
  u32 index = 0;
};
EditRecord* edit_record(Widget* w);

// A rich-text widget's styled cells from its face's text and style block;
// empty when there are none.
const std::vector<ScreenCell>* rich_text_cells(const Widget* w);

// Text metrics of a rich-text face with a string text (kind and argument as
// text-box-metrics takes them), into out.
void text_box_metrics(const Cell* face, const Cell* argument, i32 kind, Cell* out);

// The size of a text laid out with lines broken at limit cells (0: never):
// the widest line and the number of lines. A character wider than the limit
// ends the measure.
struct WrappedSize {
  i32 width;
  i32 lines;
};
WrappedSize measure_wrapped(const TextSource& text, i32 limit);

// Shared by the kinds: the widget's face has the focus.
ZOT_INLINE bool has_focus(const Widget* w) { return (w->flags & kWidgetFocused) != 0; }

}  // namespace zot::view
