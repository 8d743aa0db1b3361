// A test-only program for the View backend on a terminal: shows a window
// with one face reading "hello" at column 3, row 2 (full screen with the
// argument "full"), runs the event loop and ends it by the input it gets:
// "q" ends the loop, "s" faults, a click on the face ends the loop and prints
// "clicked". The pty test drives it and checks the terminal comes back.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "boot/startup.h"
#include "view/dispatch.h"
#include "view/event_loop.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/windows.h"

namespace {

using namespace zot;
using namespace zot::view;

Widget* g_window;
Widget* g_face;
bool g_clicked = false;

u32 pane_length(const Widget* w) { return w == g_window ? 1 : 0; }
Widget* pane_child(const Widget*, u32) { return g_face; }

const char kHello[] = "hello";
bool look(Widget* w, FaceLook* l) {
  if (w != g_face) return false;
  l->background = colour_256(4);
  l->coloured = true;
  l->text.units = kHello;
  l->text.length = 5;
  l->text.unit_size = 1;
  return true;
}

bool handlers(i32 type, const EventRecord& r, u32) {
  if (type == kEventKey && r.code == 'q') loop::post_quit();
  if (type == kEventKey && r.code == 's') {
    static volatile int* volatile bad = reinterpret_cast<int*>(16);
    *bad = 1;
  }
  if (type == kEventClick && r.widget == g_face) {
    g_clicked = true;
    loop::post_quit();
  }
  return false;
}

bool mouse_wanted() { return true; }

void body(void* arg) {
  bool full = arg != nullptr;
  set_pane_access(PaneAccess{pane_length, pane_child});
  set_face_look(look);
  set_script_dispatch(handlers);
  loop::set_hooks(loop::Hooks{mouse_wanted, nullptr});
  init_windows();
  g_window = make_widget(nullptr);
  if (full) g_window->flags |= kWidgetFullScreen;
  set_widget_size(g_window, 10, 3);
  set_integer(&g_window->face, 0);
  make_window(g_window);
  g_face = make_widget(g_window);
  g_face->left = 2;
  g_face->top = 1;
  set_widget_size(g_face, 5, 1);
  set_integer(&g_face->face, 1);
  extend_window_box(g_face);
  fit_window(g_window);
  activate_window(g_window, nullptr);
  std::printf("pid: %d\n", int(getpid()));
  std::fflush(stdout);
  loop::do_events(false);
  std::printf("%s\n", g_clicked ? "clicked" : "ended");
}

}  // namespace

int main(int argc, char** argv) {
  static int full = 1;
  bool want_full = argc > 1 && std::strcmp(argv[1], "full") == 0;
  zot::startup::run(argc, argv, body, want_full ? &full : nullptr);
}
