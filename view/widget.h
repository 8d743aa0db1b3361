// The widget: the backend's record of one shown face, with its box in cells
// relative to its parent, flags, texts, type data, callbacks and a copy of
// the face cell; its geometry, the hit test and the clip rectangle. Widgets
// form a tree along the faces' panes, a window at each root.
#pragma once

#include <vector>

#include "datatypes/event.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "view/screen_buffer.h"

namespace zot::view {

// Widget flags.
constexpr u32 kWidgetSizeIsPair = 0x00010000;
constexpr u32 kWidgetHidden = 0x00020000;
constexpr u32 kWidgetDisabled = 0x00040000;
constexpr u32 kWidgetAllOver = 0x00100000;  // wants every move
constexpr u32 kWidgetCaret = 0x00200000;    // shows the terminal cursor when focused
constexpr u32 kWidgetFocusable = 0x00400000;
constexpr u32 kWidgetLeft = 0x01000000;     // the pointer left it while captured
constexpr u32 kWidgetFocused = 0x02000000;
constexpr u32 kWidgetPassword = 0x10000000;
constexpr u32 kWidgetFullScreen = 0x40000000;
constexpr u32 kWidgetCaretPlacer = 0x80000000;

struct Widget;

// The record an event carries: the receiving widget (a Widget*), the
// position in cells relative to it, the key or picked code, the wheel's
// delta. It is the record event! values read while their handler runs.
using EventRecord = event::Record;

// What a widget paints into: the frame's cells, and where the terminal's
// caret goes (a cell of the window; -1 while no widget placed it).
struct Canvas {
  ScreenBuffer& screen;
  i32 caret_column = -1;
  i32 caret_row = -1;
  void place_caret(i32 column, i32 row) {
    caret_column = column;
    caret_row = row;
  }
};

using UpdateFn = void (*)(Widget* widget);
// Paints the widget at the absolute cell x, y of the canvas.
using RenderFn = void (*)(Canvas& canvas, i32 x, i32 y, Widget* widget);
// Handles an event sent to the widget; the answer is not read.
using EventFn = i32 (*)(Widget* widget, i32 type, EventRecord* record);

struct Widget {
  u32 type = 0;  // symbol of the face's type word
  u32 flags = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
  Widget* parent = nullptr;
  std::vector<ScreenCell> styled_text;  // drawn before the face text when not empty
  mem::Node widget_text = 0;            // string drawn inside the widget
  void* type_data = nullptr;
  UpdateFn update = nullptr;
  RenderFn render = nullptr;
  EventFn event = nullptr;
  Cell face{};  // empty when the widget has no face
  bool window = false;  // the root of a tree: its offset is not part of its children's cells
  // Frees the type data (field edit records, rich-text cells); null: nothing to free.
  void (*free_type_data)(Widget* widget) = nullptr;
  u32 handle = 0;  // the value of the handle! that names it in Zot
  // The image's cells (width x height of the widget when made), painted
  // over the face's colour.
  std::vector<ScreenCell> image_cells;
  i32 image_width = 0;
  i32 data = 0;  // a word of per-type state: a text list's first visible row
};

bool has_face(const Widget* w);

// The children of a widget: the widgets of its face's pane, in pane order, a
// face without a widget giving null. The View core installs the reader of
// the faces; until then a widget has no children.
struct PaneAccess {
  u32 (*length)(const Widget* w);
  Widget* (*child)(const Widget* w, u32 index);
};
void set_pane_access(PaneAccess access);
u32 pane_length(const Widget* w);
Widget* pane_child(const Widget* w, u32 index);

// The default callbacks: update and event do nothing; render draws the face
// (view/face_painter.h).
void no_update(Widget* w);
i32 no_event(Widget* w, i32 type, EventRecord* record);
void no_render(Canvas& canvas, i32 x, i32 y, Widget* w);

Widget* make_widget(Widget* parent);
// Frees the widget: a window leaves the window list first, every reference
// the backend keeps to it is dropped, and the widget epoch moves on.
void free_widget(Widget* w);

// The widget a handle value names, null once it was freed (a value is
// never reused for another widget while the program runs long enough to
// wrap its generation).
Widget* widget_of_handle(u32 handle);
// Calls fn on every widget not freed yet (the collector's marking).
void for_each_widget(void (*fn)(Widget* w));
u32 widget_count();

// Moves on whenever a widget is freed: a walk over widgets that runs Zot code
// between its steps stops when the epoch changed under it.
u32 widget_epoch();

// Whole cells of a float coordinate, held within +-2^24 (NaN: 0).
i32 to_cells(float f);

void set_widget_size(Widget* w, float width, float height);
void widget_size(const Widget* w, i32* width, i32* height);
void widget_offset(const Widget* w, i32* x, i32* y);
// Column and row within the window: the offsets of the widget and its
// ancestors below the window, summed and then truncated.
void widget_origin(const Widget* w, i32* x, i32* y);
// The point minus the offsets of the widget and its ancestors below the root.
void offset_in_root(const Widget* w, float* x, float* y);
bool is_ancestor(const Widget* ancestor, const Widget* w);

// The child under the point (in w's coordinates): the last in pane order
// whose box holds it, hidden ones passed over; null when none.
Widget* widget_at(const Widget* w, float x, float y);

// Cells a widget drawn at x, y may paint: its box, cut by its direct parent
// (unless that is a window) and by the screen.
Rect clip_rect(i32 x, i32 y, const Widget* w, i32 screen_width, i32 screen_height);

}  // namespace zot::view
