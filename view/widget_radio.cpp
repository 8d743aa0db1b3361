// The radio kind: a circle, filled while the data is true; Space or a click
// sets it (and the helper clears the other radios of its pane).
#include "view/widget_kinds.h"
#include "view/widget_marks.h"

namespace zot::view {

constexpr char kRadioUi[] = "make-radio-ui";
const WidgetKind kRadioKind = {"radio", mark_render, mark_event_of<true>, mark_update<kRadioUi>, set_up_mark};

}  // namespace zot::view
