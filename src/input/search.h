// The memory search: the search dialog (F9), search next (F10) and the walk.
#pragma once
#include <cstdint>

#include "link/link.h"

namespace memkite {

inline constexpr int kModeText = 1;
inline constexpr int kModeHex = 0;
inline constexpr int kModeNone = 0x63;
inline constexpr int kPatternCells = 28;

// The search state, held for as long as the main loop runs.
struct SearchState {
  int32_t sstart = static_cast<int32_t>(0x80000000);
  int32_t send = static_cast<int32_t>(0x80200000);
  int mode = kModeNone;
  uchar strbuf[kPatternCells] = {};
  int32_t tmp = 0;     // result of the last search: the match, or 0
  bool found = false;  // whether the last search matched (a match may be at 0)
};

enum class SearchOutcome {
  kCancelled,  // the dialog was cancelled: the caller repaints buffer2 without a read
  kSearched,   // a search ran: the caller reads and shows the page at adr
};

// F9: the dialog and the search. On a match `adr` becomes the match.
SearchOutcome SearchDialog(Link& link, SearchState& state, int32_t& adr);
// F10: searches from adr + 1 to state.send with the last mode and pattern.
// On a match `adr` becomes the match. The caller then reads and shows the page.
void SearchNext(Link& link, SearchState& state, int32_t& adr);

// Walks the start addresses sstart..send (signed order, inclusive) and returns
// true with *match set at the first match; false when nothing matched or the
// mode compares nothing. Draws the progress box and leaves it on screen.
bool SearchString(Link& link, int32_t sstart, int32_t send, int mode,
                  const uchar* string, int32_t* match);

// The byte the pattern pair at buf[pos], buf[pos + 1] stands for; for a
// wildcard pair the console's byte at `adr`.
int ConvertByte(Link& link, const uchar* buf, int pos, int32_t adr);

}  // namespace memkite
