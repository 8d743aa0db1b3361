// A test-only program for Draw blocks on a terminal: shows a window with one
// face whose draw facet writes "hello" in red at column 3, row 2 and a blue
// box after it, then runs the event loop. "b" gives the face a bad draw
// facet ("silent" as argument: with system/view/silent? on), "q" ends the
// loop. A language error that leaves the loop is caught and printed as the
// console would, after the loop.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "boot/boot_image.h"
#include "boot/library.h"
#include "boot/startup.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "interpreter/eval.h"
#include "interpreter/lexer.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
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

u32 pane_length(const Widget* w) { return w == g_window ? 1 : 0; }
Widget* pane_child(const Widget*, u32) { return g_face; }

bool look(Widget* w, FaceLook* l) {
  if (w != g_face) return false;
  l->draw = true;
  return true;
}

// The value of the source text, evaluated.
Cell eval(const char* source) {
  Rooted code;
  lexer::scan(&code, reinterpret_cast<const u8*>(source), u32(std::strlen(source)), lexer::Options{});
  Rooted v = interp::do_block(&code);
  return v;
}

bool handlers(i32 type, const EventRecord& r, u32) {
  if (type == kEventKey && r.code == 'q') loop::post_quit();
  if (type == kEventKey && r.code == 'b') {
    eval("face/draw: [pen 255.0.0 text 0x0 \"hello\" oops]");
    display().redraw_requested = true;
  }
  return false;
}

bool mouse_wanted() { return true; }

void body(void* arg) {
  startup::boot_library(boot_image::kImage, boot_image::kImageSize);
  if (arg) eval("system/view/silent?: true");
  g_face = make_widget(nullptr);  // the face is linked to its window below
  Rooted face = eval("face: make object! [type: 'base draw: [pen 255.0.0 text 0x0 \"hello\" "
                     "fill-pen 0.0.255 box 6x0 7x0]]");
  set_pane_access(PaneAccess{pane_length, pane_child});
  set_face_look(look);
  set_script_dispatch(handlers);
  loop::set_hooks(loop::Hooks{mouse_wanted, nullptr});
  init_windows();
  g_window = make_widget(nullptr);
  set_widget_size(g_window, 12, 3);
  set_integer(&g_window->face, 0);
  make_window(g_window);
  g_face->parent = g_window;
  g_face->left = 2;
  g_face->top = 1;
  set_widget_size(g_face, 8, 1);
  g_face->face = face;
  extend_window_box(g_face);
  fit_window(g_window);
  activate_window(g_window, nullptr);
  std::printf("pid: %d\n", int(getpid()));
  std::fflush(stdout);
  Cell* base = stack::g_base;
  Cell* top = stack::g_top;
  stack::Frame* ctop = stack::g_ctop;
  stack::push_try_frame(nullptr);
  try {
    loop::do_events(false);
    std::printf("ended\n");
  } catch (const RuntimeThrow& t) {
    if (t.code != kThrowError) throw;
    runtime::g_thrown_code = 0;
    Rooted error = *stack::top_value();
    error::print_error(&error);
  }
  stack::g_base = base;
  stack::g_top = top;
  stack::g_ctop = ctop;
}

}  // namespace

int main(int argc, char** argv) {
  static int silent = 1;
  bool want_silent = argc > 1 && std::strcmp(argv[1], "silent") == 0;
  zot::startup::run(argc, argv, body, want_silent ? &silent : nullptr);
}
