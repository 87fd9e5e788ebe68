// SPDX-License-Identifier: MIT
// The memory search on the screen: the search dialog (F9), search next
// (F10) and the progress box, over the walks of tools/pattern_search.h.
#pragma once
#include <cstdint>

#include <span>

#include "input/key_help.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "memory/pattern_search.h"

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
  bool stopped = false;    // a key ended the last search before its range end
  int32_t stopped_at = 0;  // then: the first start address it had not compared
  bool block = false;  // walk with BlockSearchString instead of SearchString
};

// The keys of the search dialog and the walk.
std::span<const KeyHelp> SearchKeys();

enum class SearchOutcome {
  kCancelled,  // the dialog was cancelled: the caller repaints buffer2 without a read
  kSearched,   // a search ran: the caller reads and shows the page at adr
};

// F9: the dialog and the search, drawn in the place of the view. Stores each
// field in `state` as it is confirmed (also when a later step cancels).
// Returns kCancelled on ESC in a field or at the mode prompt, or on an empty
// pattern; kSearched after the walk, with state.found/state.tmp set and, on a
// match, `adr` moved to it. The box stays on screen either way.
SearchOutcome SearchDialog(Link& link, Screen& screen, Keyboard& keyboard, SearchState& state, int32_t& adr);
// F10: searches from adr + 1 to state.send with the last mode and pattern,
// setting state.found/state.tmp; on a match `adr` becomes the match. The
// caller then reads and shows the page.
void SearchNext(Link& link, Screen& screen, Keyboard& keyboard, SearchState& state, int32_t& adr);

// Walks the start addresses sstart..send (signed order, inclusive; a start
// after the end walks nothing) and returns true with *match set at the first
// match; false with *match 0 when nothing matched, when the mode is neither
// kModeText nor kModeHex, or when the pattern is empty (those compare nothing).
// Every compared byte is fetched by a read command of its own; once the first
// byte of a start matches, all pattern bytes are read, also after a mismatch.
// A waiting key ends the walk: one byte of it is taken and the pattern is
// compared once, at `send`. Draws the progress box and leaves it on
// screen, with the background blue.
// When `stopped_at` is given, a walk that a key ended sets it to the first
// start address it had not compared yet and returns with *stopped true.
bool SearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                  const uchar* string, int32_t* match, bool* stopped = nullptr,
                  int32_t* stopped_at = nullptr);

// SearchString's walk with the same outcome (the match, or none; a waiting
// key ending the walk with one compare at `send`; one key byte taken), but
// the range is read in read commands of up to a page (320 bytes) from
// sstart on, through the last byte a start at `send` compares, and the
// bytes are compared on the PC: about a page's traffic per 320 start
// addresses instead of a read command per byte. The key test comes before
// each page. The console stays halted from the first read to the last and
// gets one resume command at the end unless link.resume() is 0. The progress
// box shows the address of each page as it is read, and at the end the
// address where the walk stopped, as SearchString's does.
// `stopped` and `stopped_at` as for SearchString.
bool BlockSearchString(Link& link, Screen& screen, Keyboard& keyboard, int32_t sstart, int32_t send, int mode,
                       const uchar* string, int32_t* match, bool* stopped = nullptr,
                       int32_t* stopped_at = nullptr);

// The pattern the dialog's mode and cells stand for: kModeText, the cells
// upper-cased; kModeHex, a byte per pair of lower-case hex digits, a pair
// with '?' in either place a wildcard, a lone last digit the high digit of
// its byte, a pair with any other character a byte that fits nothing. Empty
// for another mode or an empty pattern (a walk then compares nothing).
BytePattern DialogPattern(int mode, const uchar* cells);

// ConvertByte's result for a pair that holds a character other than '0'-'9',
// 'a'-'f' and '?': no console byte equals it.
inline constexpr int kNoByte = -1;

// The byte the hex pattern pair at buf[pos], buf[pos + 1] stands for, 0 to
// 255. A pair with '?' in either place is a wildcard: the console's byte at
// `adr`, fetched by a read command of its own. A lone last digit d (followed
// by the terminator) gives 16 * d: the walk compares only its high digit.
// kNoByte when the pair holds any other character.
int ConvertByte(Link& link, const uchar* buf, int pos, int32_t adr);

}  // namespace memkite
