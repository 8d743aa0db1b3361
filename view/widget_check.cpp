// The check kind: a box, ticked while the data is true; Space or a click
// toggles it.
#include "view/widget_kinds.h"
#include "view/widget_marks.h"

namespace zot::view {

constexpr char kCheckboxUi[] = "make-checkbox-ui";
const WidgetKind kCheckKind = {"check", mark_render, mark_event_of<false>, mark_update<kCheckboxUi>, set_up_mark};

}  // namespace zot::view
