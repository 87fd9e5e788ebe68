// SPDX-License-Identifier: MIT
// Cheats as the program keeps them: a name, its code lines, on or off, and
// the value chosen for its '?' digits; what a cheat's lines mean to the code
// engine (compiled into steps) and how well a memory link can run them (the
// support label).
//
// A code line is two hex words, "TTAAAAAA VVVV" (some types take an 8-digit
// value): TT the type, AAAAAA the low 24 bits of a RAM address ($80AAAAAA),
// VVVV the value. The types and what each does are listed in the manual.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memkite {

// One code line as written.
struct CodeLine {
  uint32_t head = 0;   // TTAAAAAA
  uint32_t value = 0;  // the value, '?' digits as 0
  uint32_t wild = 0;   // 0xF in every nibble that was '?'
  uint8_t digits = 4;  // value digits as written: 4 or 8 (1 to 3: a short value with '?' digits)
  int line = 0;        // the line in its file, from 1 (0: typed)
  unsigned type() const { return head >> 24; }
  bool operator==(const CodeLine& o) const {
    return head == o.head && value == o.value && wild == o.wild && digits == o.digits;
  }
};

// "TTAAAAAA VVVV": 8 hex digits, then 4 or 8 hex digits or '?' (the value's
// only), in either case, between them blanks or one of '-', ':', '+'. As the
// emulators the lists were made on read them, a type of 4 value digits also
// takes 8 whose top four are 0 (the value is the low 16 bits), and a value of
// 1 to 3 digits with '?' among them reads as that value with leading zeros
// ("00?"). On success returns true with *out set (out->line untouched); on
// failure returns false with the reason in *error.
bool ParseCodeLine(std::string_view text, CodeLine* out, std::string* error);
// Whether `text` is meant as a code line rather than a name: its first word is
// six or more hex digits or '?' and the rest is hex words too (so a broken
// code is reported, not taken for the next cheat's name, while "100000 Gold"
// is a name).
bool LooksLikeCode(std::string_view text);
// The line in upper case, '?' digits kept: "80100028 012C".
std::string FormatCodeLine(const CodeLine& line);

// A named choice for the '?' digits.
struct CheatOption {
  std::string name;
  uint32_t value = 0;
  bool operator==(const CheatOption&) const = default;
};

struct CheatSource;  // the cheat as its file had it (cheat_file.h)

struct Cheat {
  std::string name;  // a '\' groups cheats in menus ("Player\Health"); kept as it is
  std::vector<CodeLine> lines;
  bool on = false;
  std::vector<CheatOption> options;
  bool has_range = false;  // the choice may be any value in [range_first, range_last]
  uint32_t range_first = 0, range_last = 0;
  std::optional<uint32_t> chosen;  // fills the '?' digits while the cheat is on
  std::string author, description, activation;  // kept for writing the file back
  // A line of the cheat that was not understood ("line 7: ..."): the cheat is
  // shown but cannot be switched on. Empty when every line was understood.
  std::string broken;
  // The cheat as read from a file, so that a save writes it back as it was
  // (null: made here, or its file's cheats were not one block each).
  std::shared_ptr<const CheatSource> source;
  bool operator==(const Cheat&) const = default;
};

// Whether any line has '?' digits (a value must be chosen to switch it on).
bool NeedsOption(const Cheat& cheat);
// Whether the cheat is applied once when switched on rather than held round
// after round: a list's "Activation = Manual" (in any case). The next round
// runs it and switches it off, with no write-back.
bool RunsOnce(const Cheat& cheat);
// `line` with its '?' digits filled from `value`: the lowest '?' digit gets
// the value's lowest digit, and so on up. A value wider than a line's one run
// of '?' digits goes on into the digits before the run (up to the value's
// top digit, the fourth of a short value), as the emulators fill it.
CodeLine FillOption(const CodeLine& line, uint32_t value);
// The largest value the line's '?' digits take (see FillOption); 0 when it
// has none.
uint32_t LineOptionLimit(const CodeLine& line);

enum class Support { kExact, kTiming, kUnsupported };
const char* SupportName(Support support);  // "exact", "timing", "unsupported"

struct SupportLabel {
  Support support = Support::kExact;
  std::string reason;  // why timing or unsupported; empty when exact
  // What the cheat does as the emulators its list was made on do it, where a
  // device would not ("odd address; high byte dropped"); empty when nothing.
  std::string emulators;
};
// "exact", "exact, as emulators: odd address", "timing: its tests ...",
// "unsupported: line 2: ...".
std::string LabelText(const SupportLabel& label);
// How well the code engine runs the cheat: exact (what the device does, at the
// engine's rounds instead of every frame), timing (a test or an add/subtract
// whose effect depends on the rate) or unsupported (with the reason: a type
// that needs the device's own view of the console, a line not understood, an
// address outside reach). What it does as emulators do, not as the device
// would, is named in `emulators`: a 16-bit code at an odd address (or a
// 32-bit one off a multiple of 4: the bytes little-endian at that address),
// 8 value digits on a 16-bit type, a byte code's high byte (dropped), a short
// value with '?' digits, a choice wider than its '?' digits.
SupportLabel Judge(const Cheat& cheat);

// ---- What the code engine runs -------------------------------------------

enum class StepOp : uint8_t {
  kWrite,      // write `a`
  kOr,         // bits of `a` set
  kAndNot,     // bits of `a` cleared
  kAdd,        // `a` added (wrapping in the size)
  kSub,        // `a` subtracted
  kTest,       // a condition: the next unit runs only if value `cmp` `a`
  kMaster,     // a master code: the rest, up to kMasterEnd, runs only if value `cmp` `a`
  kMasterEnd,  // 00000000 FFFF
  kIfWrite,    // when the value is `a`, write `b` (A6, A7, A8)
  kToggle,     // `a` becomes `b`, `b` becomes `a` (F5)
  kCopy,       // `length` bytes from `source` to `address` (C2)
  kSpacer,     // 00000000 0000: nothing
};
enum class Cmp : uint8_t { kEq, kNe, kLt, kGt };

struct Step {
  StepOp op = StepOp::kSpacer;
  Cmp cmp = Cmp::kEq;
  uint8_t size = 1;     // bytes of the value: 1, 2 or 4
  bool joined = false;  // one unit with the next step (a repeater's writes)
  bool write_back = false;  // A7/A8: `b` goes back to `a` when the cheat is switched off
  uint32_t address = 0;
  uint32_t a = 0, b = 0;
  uint32_t source = 0, length = 0;  // kCopy
  int line = 0;
};

// The cheat's lines as steps, repeaters expanded, '?' digits filled from
// `option` (none: from 0, for checking). On success returns true with the
// steps in *out and, when `quirks` is given, what of it runs as the emulators
// run it appended there once each ("odd address"); on failure returns false
// with "line N: reason" in *error (a type the engine cannot run, an address
// outside RAM, a repeater or copy without its second line).
bool Compile(const Cheat& cheat, std::optional<uint32_t> option, std::vector<Step>* out,
             std::string* error, std::vector<std::string>* quirks = nullptr);

}  // namespace memkite
