// The backend's windows and painting state: the window records, the active
// window, the focus, redraw requests, painting the active window's widget
// tree into the screen buffer and writing the frame, and the collector's
// marking of every shown widget.
#pragma once

#include <string>
#include <vector>

#include "view/frame_writer.h"
#include "view/screen_buffer.h"
#include "view/widget.h"

namespace zot::view {

struct WindowRecord {
  float left = 0, top = 0, right = 0, bottom = 0;  // union of the boxes added to the window
  Widget* widget = nullptr;
  Widget* focused = nullptr;
  i32 caret_widgets = 0;
};

struct Display {
  ScreenBuffer screen;
  FrameState frame;
  std::string output;  // the frame's bytes before their one write
  bool redraw_requested = false;
  bool active = false;  // the terminal is in the backend's mode
  bool full_screen_requested = false;
  i32 columns = 80, rows = 24;  // the terminal's size
};
Display& display();

// Registers the marking of the shown widgets with the collector (once).
void init_windows();

void make_window(Widget* w);
void extend_window_box(Widget* w);
void count_caret_widget(Widget* w);
void initial_focus(Widget* w);
void fit_window(Widget* w);
// Moves the focus: the focused widget gets unfocus, w gets focus. record:
// w's window, null for the active one.
void set_focus(Widget* w, WindowRecord* record);
void activate_window(Widget* w, WindowRecord* record);
void destroy_window(Widget* w);
u32 window_count();
WindowRecord* window_at(u32 index);
WindowRecord* active_window();
WindowRecord* window_of(const Widget* w);
Widget* focused_widget();
Widget* last_window();

// Drops every reference the backend holds to a widget being freed.
void forget_widget(Widget* w);

// Asks for a repaint when the widget (null: the focused one) is in the
// active window; true when asked.
bool request_redraw(Widget* w);
// Paints the active window and writes the frame when a repaint was asked for.
void redraw();
void paint_widget_tree(Canvas& canvas, Widget* w);

// Back to the empty state: the windows destroyed (their widgets stay their
// faces' to free), the screen released.
void reset_backend();

}  // namespace zot::view
