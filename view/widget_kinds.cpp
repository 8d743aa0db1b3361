// The table of widget kinds and the set-up of a widget by its face type.
#include "view/widget_kinds.h"

#include <array>

#include "view/face_facets.h"

namespace zot::view {

namespace {

const std::array<const WidgetKind*, 10> kKinds = {
    &kWindowKind, &kFieldKind,    &kButtonKind,   &kBaseKind,     &kProgressKind,
    &kGroupBoxKind, &kCheckKind, &kRadioKind, &kTextListKind, &kRichTextKind,
};

}  // namespace

const WidgetKind* widget_kind(u32 type) {
  // The symbols are computed once, at the first call, in the same order as the table.
  static const std::array<u32, kKinds.size()> symbols = [] {
    std::array<u32, kKinds.size()> syms{};
    for (std::size_t i = 0; i < kKinds.size(); i++) syms[i] = canonical(kKinds[i]->type);
    return syms;
  }();
  // A type of 0 never matches; the first kind whose symbol matches wins.
  for (std::size_t i = 0; i < kKinds.size(); i++)
    if (type != 0 && symbols[i] == type) return kKinds[i];
  return nullptr;
}

void set_up_widget(Widget* w) {
  const WidgetKind* kind = widget_kind(w->type);
  if (!kind) return;
  // A null callback keeps the widget's existing one. set_up runs last so it can call the update it
  // just received.
  if (kind->render) w->render = kind->render;
  if (kind->event) w->event = kind->event;
  if (kind->update) w->update = kind->update;
  if (kind->set_up) kind->set_up(w);
}

}  // namespace zot::view
