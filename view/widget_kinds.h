// The widgets by face type: the set-up that installs a kind's callbacks and
// type data when its widget is made, each kind's look, key and click
// handling and update. Any type without a kind keeps the default widget.
#pragma once

#include "view/text_layout.h"
#include "view/widget.h"

namespace zot::view {

// Installs the kind of w->type (its face is set already).
void set_up_widget(Widget* w);

// A field's edit record: the caret as characters from the text's head and
// as a column, and the text's width in cells.
struct EditRecord {
  i32 caret_index = 0;
  i32 caret_column = 0;
  i32 text_width = 0;
};
EditRecord* edit_record(Widget* w);

// The kinds' set-ups, by type.
void set_up_field(Widget* w);
void set_up_text_list(Widget* w);
void set_up_rich_text(Widget* w);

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
// Puts the terminal's caret at the column and row (absolute cells).
void place_caret(i32 column, i32 row);

}  // namespace zot::view
