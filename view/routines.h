// The View backend's routines, registered by name in the routines registry
// (view/backend.zot binds them into system/view/platform and TUI-helpers):
//
//   tui-make-null-handle                        -> handle! 0
//   tui-fetch-all-screens                       -> none
//   tui-get-screen-size id                      -> pair! columns x rows
//   tui-size-text face [object!] value          -> point2D! or none
//   tui-on-change-facet owner word value action new index part
//   tui-update-text face
//   tui-update-font font flags [integer!]
//   tui-update-para face flags [integer!]
//   tui-destroy-view face [object!] empty?
//   tui-detach-image image [image!]
//   tui-update-view face [object! block!]
//   tui-refresh-window handle
//   tui-redraw face
//   tui-show-window id
//   tui-make-view face [object!] parent         -> handle! (window kind)
//   tui-draw-image image [image!] commands [block!]
//   tui-draw-face face [object!] commands
//   tui-do-event-loop no-wait? [logic!]         -> logic!
//   tui-exit-event-loop
//   tui-request-font font selected mono?        -> the font
//   tui-text-box-metrics box [object!] arg type [integer!]
//   tui-update-scroller scroller flags, tui-set-dark-mode face dark?,
//   tui-toggle-GPU                              -> none
//   tui-support-dark-mode?                      -> false
//   tui-start-backend                           (the platform's init)
//   tui-focused? face, tui-widget-data face, tui-set-face-ui face ui,
//   tui-color-support                           (TUI-helpers)
//
// They are registered while the program starts, before the library runs:
// the link keeps this file for that (see CMakeLists.txt).
#pragma once

#include "runtime/cell.h"

namespace zot::view {

void register_routines();

// How the Draw dialect runs on an image (null: the commands are not read).
using ImageDrawFn = void (*)(const Cell* image, const Cell* commands);
void set_image_draw(ImageDrawFn fn);

}  // namespace zot::view
