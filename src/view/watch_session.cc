// SPDX-License-Identifier: MIT
#include "view/watch_session.h"

#include "platform/number_text.h"
#include "view/list_model.h"

namespace memkite {

// An address already listed is only selected: it keeps its type even when `type` names another,
// and `unsaved` stays as it was. Both paths scroll, since the chosen entry may lie outside the
// rows shown.
std::string WatchSession::AddAddress(uint32_t address, std::optional<WatchType> type) {
  const size_t at = list.Find(address);
  if (at != list.size()) {
    selected = at;
    KeepSelectionInView(*this);
    return DollarHex8(address) + " is on the watch list";
  }
  WatchEntry e;
  e.address = address;
  e.type = type.value_or(new_type);
  selected = list.Add(e);
  unsaved = true;
  KeepSelectionInView(*this);
  return "watching " + DollarHex8(address) + " as " + TypeName(e.type);
}

namespace {

// Chooses entry `row` (clamped) and scrolls it into view, as every list
// screen's model does.
void Place(WatchSession& s, uint64_t row) {
  // The 0 is a placeholder selection that Select replaces. With 40 entries, 14 visible and top 0,
  // row 14 gives top 1.
  ListModel m{s.list.size(), 0, s.top, s.visible};
  m.Select(row);
  s.selected = m.selected;
  s.top = m.top;
}

}  // namespace

void KeepSelectionInView(WatchSession& s) { Place(s, s.selected); }

void MoveWatchSelection(WatchSession& s, long delta) {
  if (s.list.empty()) return;
  // Signed, so that one up from entry 0 gives -1, not a huge index; Place clamps the other end.
  const long next = static_cast<long>(s.selected) + delta;
  Place(s, next < 0 ? 0 : static_cast<uint64_t>(next));
}

}  // namespace memkite
