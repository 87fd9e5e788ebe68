// SPDX-License-Identifier: MIT
#include "cheats/cheat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/number_text.h"
#include "watch/watch_list.h"

namespace memkite {

namespace {

// Takes cheat codes from text to steps and grades how faithfully they can run. ParseCodeLine makes
// one CodeLine of head, value and a mask of '?' digits; Compile then walks a cheat's lines in
// order, fills the '?' digits from the option through FillOption and turns them into Step records
// with checked addresses. Judge compiles a cheat with its chosen option and reads the steps and
// the noted quirks to build the label that LabelText prints. Nothing here writes to the console:
// failures come back as false with an error text, or as an unsupported label.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value digits each type takes; 0: either.
int ValueDigits(unsigned type) {
  switch (type) {
    case 0x90: case 0x91: case 0x92: case 0x60: case 0x61:
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4:
    case 0xA6: case 0xA7: case 0xF5: case 0x53:
      return 8;
    case 0x30: case 0x80: case 0x1F: case 0x31: case 0x32: case 0x81: case 0x82:
    case 0x10: case 0x11: case 0x20: case 0x21:
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xE0: case 0xE1: case 0xE2: case 0xE3:
    case 0xC0: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xC6: case 0xA8: case 0x50:
    case 0x00:
      return 4;
    // A type not listed passes the parser with either length, so that Compiler::One is the one to
    // refuse it, with a reason that fits the type.
    default:
      return 0;
  }
}

std::string TypeText(unsigned type) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", type & 0xFF);
  return text;
}

}  // namespace

// Looser than ParseCodeLine on purpose of the text it meets: "8010002 012C" passes here with 7
// digits and is refused there with an error. A name made only of hex letters, such as "FACADE",
// passes too.
bool LooksLikeCode(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  size_t n = 0;
  while (n < text.size() && (HexDigitValue(text[n]) >= 0 || text[n] == '?')) ++n;
  if (n < 6) return false;
  // Hex words and separators only: "100000 Gold" is a name.
  for (char c : text) {
    if (HexDigitValue(c) < 0 && c != '?' && !Blank(c) && c != '-' && c != ':' && c != '+') return false;
  }
  return true;
}

// Reads out->line as well as writing *out: the caller sets the line number first. On failure *out
// is left as it was and only *error is set.
bool ParseCodeLine(std::string_view text, CodeLine* out, std::string* error) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  size_t k = 0;
  while (k < text.size() && HexDigitValue(text[k]) >= 0) ++k;
  // The whole run of hex digits is counted, so a code without a separator, "80100028012C", is
  // refused as having 12. A '?' ends the run, which keeps wildcards out of the address.
  if (k != 8) {
    *error = "\"" + std::string(text.substr(0, 40)) + "\" is not a code: a code begins with 8 hex digits, not " +
             std::to_string(k);
    return false;
  }
  uint64_t head;
  ParseHexDigits(text.substr(0, 8), 8, 0xFFFFFFFF, &head);
  size_t v = 8;
  // One of these marks stands alone as the separator, or else a run of blanks does. In "80100028 -
  // 012C" the blank is taken first and "- 012C" is left as the value, which fails on its length.
  if (v < text.size() && (text[v] == '-' || text[v] == ':' || text[v] == '+')) {
    ++v;
  } else {
    while (v < text.size() && Blank(text[v])) ++v;
  }
  const std::string_view digits = text.substr(v);
  // A short value is taken only with '?' digits in it: the emulators fill
  // those and the digits before them ("00?").
  const bool short_run = !digits.empty() && digits.size() < 4 && digits.find('?') != std::string_view::npos;
  if (v == 8 || (digits.size() != 4 && digits.size() != 8 && !short_run)) {
    *error = "\"" + std::string(text.substr(0, 40)) + "\" is not a code: its value is 4 or 8 hex digits";
    return false;
  }
  CodeLine line;
  line.head = static_cast<uint32_t>(head);
  line.digits = static_cast<uint8_t>(digits.size());
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0 && c != '?') {
      *error = "\"" + std::string(text.substr(0, 40)) + "\" is not a code: '" + std::string(1, c) +
               "' is no hex digit";
      return false;
    }
    // A '?' puts 0 in the value and F in the same place of the mask: "00?5" gives value 0005 and
    // wild 00F0. The two must shift together, since later code matches them digit by digit.
    line.value = line.value << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
    line.wild = line.wild << 4 | (d < 0 ? 0xFu : 0u);
  }
  const int want = ValueDigits(line.type());
  // 8 digits on a type of 4 whose top four are 0: the low 16 bits, as the
  // emulators take them.
  const bool wide_zero = want == 4 && line.digits == 8 && (line.value >> 16) == 0 && (line.wild >> 16) == 0;
  if (want != 0 && want != line.digits && !wide_zero && !(short_run && want == 4)) {
    *error = "a " + TypeText(line.type()) + " code takes " + std::to_string(want) + " value digits, not " +
             std::to_string(line.digits) + (want == 4 && line.digits == 8 ? " (unless the top four are 0)" : "");
    return false;
  }
  line.line = out->line;
  *out = line;
  return true;
}

std::string FormatCodeLine(const CodeLine& line) {
  std::string text(8 + 1 + line.digits, ' ');
  // snprintf needs room for 8 digits and its closing zero, which lands on text[8]; the next line
  // puts the space back there.
  std::snprintf(text.data(), 9, "%08X", static_cast<unsigned>(line.head));
  text[8] = ' ';
  for (int i = 0; i < line.digits; ++i) {
    // The highest digit comes first: with 4 digits the shifts are 12, 8, 4 and 0. A short value
    // such as "00?" keeps its 3 digits.
    const int shift = 4 * (line.digits - 1 - i);
    const unsigned d = (line.value >> shift) & 0xF;
    text[9 + static_cast<size_t>(i)] = ((line.wild >> shift) & 0xF) != 0 ? '?' : "0123456789ABCDEF"[d];
  }
  return text;
}

bool NeedsOption(const Cheat& cheat) {
  for (const CodeLine& l : cheat.lines) {
    if (l.wild != 0) return true;
  }
  return false;
}

bool RunsOnce(const Cheat& cheat) {
  constexpr std::string_view kManual = "MANUAL";
  // The sizes are compared first because std::equal reads as many characters from activation as
  // kManual has. The match ignores case but takes the whole text, so "Manual" counts and "manual "
  // does not.
  return cheat.activation.size() == kManual.size() &&
         std::equal(kManual.begin(), kManual.end(), cheat.activation.begin(),
                    [](char m, char c) { return AsciiUpper(static_cast<unsigned char>(c)) == m; });
}

namespace {

// The nibbles of the line's '?' digits, and the run from the lowest of them
// to the value's top digit when they are one run (0 when they are not).
struct WildNibbles {
  int count = 0, lowest = 0, top = 0;
  bool one_run = false;
};

WildNibbles Nibbles(const CodeLine& line) {
  WildNibbles w;
  int highest = -1;
  // Going from the top nibble down, the first hit is the highest and the last one left in w.lowest
  // is the lowest.
  for (int nibble = 7; nibble >= 0; --nibble) {
    if (((line.wild >> (4 * nibble)) & 0xF) == 0) continue;
    ++w.count;
    w.lowest = nibble;
    if (highest < 0) highest = nibble;
  }
  // A gap makes the span longer than the count: "?0?0" spans 3 nibbles with 2 wild, so it is not
  // one run.
  w.one_run = w.count > 0 && highest - w.lowest + 1 == w.count;
  // A value of fewer than 4 digits still belongs to a 16 bit field, so its run may grow up to
  // nibble 3: "00?" can take up to FFFF.
  w.top = line.digits < 4 ? 3 : line.digits - 1;
  return w;
}

// Eight nibbles are answered apart, since shifting a 32 bit number by 32 is undefined.
uint32_t NibbleLimit(int n) { return n >= 8 ? 0xFFFFFFFFu : (1u << (4 * n)) - 1; }

}  // namespace

uint32_t LineOptionLimit(const CodeLine& line) {
  const WildNibbles w = Nibbles(line);
  if (w.count == 0) return 0;
  return NibbleLimit(w.one_run ? w.top - w.lowest + 1 : w.count);
}

CodeLine FillOption(const CodeLine& line, uint32_t value) {
  CodeLine filled = line;
  filled.wild = 0;
  const WildNibbles w = Nibbles(line);
  if (w.count == 0) return filled;
  if (w.one_run && value > NibbleLimit(w.count)) {
    // Wider than its '?' digits: the value goes on into the digits before.
    const int n = w.top - w.lowest + 1;
    const uint32_t mask = NibbleLimit(n) << (4 * w.lowest);
    filled.value = (filled.value & ~mask) | ((value << (4 * w.lowest)) & mask);
    return filled;
  }
  // The option's lowest digit goes to the lowest '?': "?0?0" with 5A hex becomes 50A0. Digits of
  // the option left over after the last '?' are dropped.
  for (int nibble = 0; nibble < 8; ++nibble) {
    const uint32_t mask = 0xFu << (4 * nibble);
    if ((line.wild & mask) == 0) continue;
    filled.value = (filled.value & ~mask) | ((value & 0xF) << (4 * nibble));
    value >>= 4;
  }
  return filled;
}

const char* SupportName(Support support) {
  switch (support) {
    case Support::kExact: return "exact";
    case Support::kTiming: return "timing";
    case Support::kUnsupported: return "unsupported";
  }
  return "?";
}

// The parts come in a fixed order, as in "timing, as emulators: odd address: toggles once a
// round"; an empty part is left out with its punctuation.
std::string LabelText(const SupportLabel& label) {
  std::string text = SupportName(label.support);
  if (!label.emulators.empty()) text += ", as emulators: " + label.emulators;
  if (!label.reason.empty()) text += ": " + label.reason;
  return text;
}

namespace {

// Turns the lines of one cheat into steps; the state of one Compile call.
class Compiler {
 public:
  // No option counts as 0. The cheat and the output vector are held by reference, so both must
  // outlive the Compiler.
  Compiler(const Cheat& cheat, std::optional<uint32_t> option, std::vector<Step>* out,
           std::vector<std::string>* quirks)
      : cheat_(cheat), option_(option.value_or(0)), out_(*out), quirks_(quirks) {}

  bool Run(std::string* error) {
    // The loop has no increment because Take moves next_, and a repeater or a copy takes a second
    // line inside One. An error therefore names the first line of such a pair.
    for (next_ = 0; next_ < cheat_.lines.size();) {
      const CodeLine line = Take();
      if (!One(line)) {
        *error = "line " + std::to_string(line.line) + ": " + error_;
        return false;
      }
    }
    return true;
  }

 private:
  // Does not check for the end: callers compare next_ with the line count first. Filling here
  // gives both lines of a repeater the same option.
  CodeLine Take() { return FillOption(cheat_.lines[next_++], option_); }

  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  // What runs as the emulators run it, named once.
  void Quirk(const char* what) {
    if (quirks_ != nullptr && std::find(quirks_->begin(), quirks_->end(), what) == quirks_->end()) {
      quirks_->push_back(what);
    }
  }
  // A value of `size` bytes at `a` off a multiple of `size`: a device traps,
  // the emulators take the bytes little-endian at that address, and so does
  // a memory link.
  void Aligned(uint64_t a, unsigned size) {
    // This only notes the quirk and never refuses the address; a size of 1 divides everything and
    // so notes nothing.
    if (a % size != 0) Quirk(size == 2 ? "odd address" : "unaligned address");
  }

  // `a` checked for `size` bytes of RAM there.
  bool InRam(uint64_t a, unsigned size) {
    // The sum is taken in 64 bits so that it cannot wrap. A value may end exactly at kRamEnd but
    // not go past it.
    if (a < kRamStart || a + size > kRamEnd) {
      return Fail(DollarHex8(a & 0xFFFFFFFF) + " is outside RAM ($80000000-$801fffff)");
    }
    Aligned(a, size);
    return true;
  }
  // The RAM address of a line's low 24 bits, checked for `size` bytes there.
  bool RamAddress(uint32_t low24, unsigned size, uint32_t* address) {
    // The head's top byte is the code type and is replaced by the RAM base: 3010001E addresses
    // 8010001E.
    const uint32_t a = kRamStart | (low24 & 0xFFFFFF);
    if (!InRam(a, size)) return false;
    *address = a;
    return true;
  }

  // Here a and b are the step's operands; the address comes from the line's head. The step is
  // appended only once that address has passed.
  bool Add(StepOp op, const CodeLine& line, unsigned size, uint32_t a, uint32_t b = 0,
           Cmp cmp = Cmp::kEq) {
    Step s;
    s.op = op;
    s.cmp = cmp;
    s.size = static_cast<uint8_t>(size);
    // Operands are cut to the step's size, which is what drops a byte code's high byte. Size 4 is
    // kept apart because a shift by 32 is undefined.
    s.a = size == 4 ? a : a & ((1u << (8 * size)) - 1);
    s.b = size == 4 ? b : b & ((1u << (8 * size)) - 1);
    s.line = line.line;
    if (!RamAddress(line.head, size, &s.address)) return false;
    out_.push_back(s);
    return true;
  }

  // A byte code's high byte is dropped, as the device and the emulators drop it.
  bool Byte(const CodeLine& line) {
    // Notes the quirk and returns true, so that it can be chained before Add with &&; the cutting
    // itself happens where the operand is stored.
    if (line.value > 0xFF) Quirk("high byte dropped");
    return true;
  }

  // A repeater: NN writes from the next line's address and value on.
  bool Repeat(const CodeLine& line, bool wide) {
    if (next_ == cheat_.lines.size()) return Fail("a " + TypeText(line.type()) + " repeater needs its write on the next line");
    const CodeLine second = Take();
    const unsigned t = second.type();
    uint32_t count, step, value_step;
    bool down_address = false, down_value = false;
    unsigned size;
    if (!wide) {
      if (t != 0x30 && t != 0x80) return Fail("a 50 repeater is followed by a 30 or 80 line");
      // "50000202 0001" before "30100040 0005" means 2 writes, 2 bytes apart, the value growing by
      // 1: 5 at 80100040, then 6 at 80100042.
      count = (line.head >> 8) & 0xFF;
      step = line.head & 0xFF;
      value_step = line.value;
      size = t == 0x30 ? 1 : 2;
      if (size == 1 && !Byte(second)) return false;
    } else {
      if (t != 0x90) return Fail("a 53 repeater is followed by a 90 line");
      // "53010004 00100002" before "90100040 00000064" sets only the address bit: 4 writes going
      // down by 10 hex from 80100040 to 80100010, with values 64, 66, 68 and 6A. The 16 bit count
      // lets one line grow into 65535 steps.
      down_address = ((line.head >> 16) & 1) != 0;
      down_value = ((line.head >> 16) & 2) != 0;
      count = line.head & 0xFFFF;
      step = line.value >> 16;
      value_step = line.value & 0xFFFF;
      size = 4;
    }
    const uint32_t start = kRamStart | (second.head & 0xFFFFFF);
    // Remembers where this repeater's steps begin, so that a write outside RAM takes back the ones
    // already added.
    const size_t first = out_.size();
    for (uint32_t k = 0; k < count; ++k) {
      const uint64_t offset = uint64_t{k} * step;
      Step s;
      s.op = StepOp::kWrite;
      s.size = static_cast<uint8_t>(size);
      s.line = second.line;
      // True on each write but the last, which marks where the group ends; a repeater of one write
      // has none joined.
      s.joined = k + 1 < count;
      // Unsigned arithmetic wraps, and the next line cuts the result to the size: a byte going up
      // from FF by 1 becomes 00.
      const uint32_t v = down_value ? second.value - k * value_step : second.value + k * value_step;
      s.a = size == 4 ? v : v & ((1u << (8 * size)) - 1);
      // Signed, so that a run going down cannot wrap round to a high address. A step is at most
      // 65535 bytes, so such a run leaves RAM and fails in InRam long before it would pass 0.
      const int64_t at = static_cast<int64_t>(start) + (down_address ? -1 : 1) * static_cast<int64_t>(offset);
      if (at < 0 || !InRam(static_cast<uint64_t>(at), size)) {
        out_.resize(first);
        error_ = "write " + std::to_string(k + 1) + " of the repeater: " + error_;
        return false;
      }
      s.address = static_cast<uint32_t>(at);
      out_.push_back(s);
    }
    if (count == 0) Add(StepOp::kSpacer, second, 1, 0);
    return true;
  }

  bool Copy(const CodeLine& line) {
    // The type is tested on the line as written, before Take moves on; filling changes only the
    // value, never the head. Of the second line only the address is then used.
    if (next_ == cheat_.lines.size() || cheat_.lines[next_].type() != 0x80) {
      return Fail("a C2 copy is followed by an 80BBBBBB 0000 line naming where to");
    }
    const CodeLine second = Take();
    Step s;
    s.op = StepOp::kCopy;
    s.line = line.line;
    s.length = line.value;
    s.size = 1;
    const uint32_t n = s.length == 0 ? 1 : s.length;
    if (!RamAddress(line.head, 1, &s.source) || !RamAddress(second.head, 1, &s.address)) return false;
    // Written as a subtraction, which cannot wrap because RamAddress has already put both
    // addresses below kRamEnd. A copy of 16 bytes with only 8 left before the end is refused.
    if (kRamEnd - s.source < n || kRamEnd - s.address < n) {
      return Fail("the copy of " + std::to_string(s.length) + " bytes runs outside RAM");
    }
    out_.push_back(s);
    return true;
  }

  bool One(const CodeLine& line) {
    const unsigned t = line.type();
    const uint32_t v = line.value;
    switch (t) {
      case 0x00:
        if (line.head != 0 || (v != 0 && v != 0xFFFF)) return Fail("a 00 line is 00000000 0000 or 00000000 FFFF");
        if (v == 0xFFFF) return AddFree(StepOp::kMasterEnd, line);
        return AddFree(StepOp::kSpacer, line);
      case 0x30: return Byte(line) && Add(StepOp::kWrite, line, 1, v);
      case 0x80: return Add(StepOp::kWrite, line, 2, v);
      case 0x90: return Add(StepOp::kWrite, line, 4, v);
      case 0x1F: {
        // Only the low 10 bits count, so 1F800410 writes at 1F800010. The step is built by hand
        // because Add would place the address in RAM.
        const uint32_t a = 0x1F800000u + (line.head & 0x3FF);
        if (a + 2 > 0x1F800400u) return Fail(DollarHex8(a) + " is the scratchpad's last byte: a 1F code writes 16 bits");
        Aligned(a, 2);
        Step s;
        s.op = StepOp::kWrite;
        s.size = 2;
        s.address = a;
        s.a = v & 0xFFFF;
        s.line = line.line;
        out_.push_back(s);
        return true;
      }
      case 0x31: return Byte(line) && Add(StepOp::kOr, line, 1, v);
      case 0x81: return Add(StepOp::kOr, line, 2, v);
      case 0x91: return Add(StepOp::kOr, line, 4, v);
      case 0x32: return Byte(line) && Add(StepOp::kAndNot, line, 1, v);
      case 0x82: return Add(StepOp::kAndNot, line, 2, v);
      case 0x92: return Add(StepOp::kAndNot, line, 4, v);
      case 0x10: return Add(StepOp::kAdd, line, 2, v);
      case 0x11: return Add(StepOp::kSub, line, 2, v);
      case 0x20: return Add(StepOp::kAdd, line, 1, v);
      case 0x21: return Add(StepOp::kSub, line, 1, v);
      case 0x60: return Add(StepOp::kAdd, line, 4, v);
      case 0x61: return Add(StepOp::kSub, line, 4, v);
      case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        // The cast relies on the first four Cmp values standing in the order of D0 to D3; the E0
        // and A0 groups rely on the same order, so reordering the enum would change what codes
        // test.
        return Add(StepOp::kTest, line, 2, v, 0, static_cast<Cmp>(t - 0xD0));
      case 0xE0: case 0xE1: case 0xE2: case 0xE3:
        return Add(StepOp::kTest, line, 1, v, 0, static_cast<Cmp>(t - 0xE0));
      case 0xA0: case 0xA1: case 0xA2: case 0xA3:
        return Add(StepOp::kTest, line, 4, v, 0, static_cast<Cmp>(t - 0xA0));
      case 0xC0: return Add(StepOp::kMaster, line, 2, v, 0, Cmp::kEq);
      case 0xC3: return Add(StepOp::kMaster, line, 1, v, 0, Cmp::kLt);
      case 0xC4: return Add(StepOp::kMaster, line, 1, v, 0, Cmp::kGt);
      case 0xC5: return Add(StepOp::kMaster, line, 2, v, 0, Cmp::kLt);
      case 0xC6: return Add(StepOp::kMaster, line, 2, v, 0, Cmp::kGt);
      case 0xA4: return Add(StepOp::kMaster, line, 4, v, 0, Cmp::kEq);
      // The value holds two halves: "A6100028 012C0007" gives a = 012C and b = 0007, since Add
      // cuts b to 16 bits. A7 and F5 split alike, and A8 splits its 4 digits into two bytes.
      case 0xA6: return Add(StepOp::kIfWrite, line, 2, v >> 16, v);
      case 0xA7:
        if (!Add(StepOp::kIfWrite, line, 2, v >> 16, v)) return false;
        // Add has no parameter for this flag, so it is set on the step just appended; back() is
        // that step only because Add returned true.
        out_.back().write_back = true;
        return true;
      case 0xA8:
        if (!Add(StepOp::kIfWrite, line, 1, v >> 8, v)) return false;
        out_.back().write_back = true;
        return true;
      case 0xF5: return Add(StepOp::kToggle, line, 2, v >> 16, v);
      case 0x50: return Repeat(line, false);
      case 0x53: return Repeat(line, true);
      case 0xC2: return Copy(line);
      case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        return Fail(TypeText(t) + " tests the controller, which a memory link cannot see "
                    "(a D0 on the game's own copy of the pad state can)");
      case 0xC1: return Fail("C1 starts the cheat after a delay that only the device counts");
      case 0xF4: return Fail("F4 searches up to 256 KiB: possible once, too slow every round");
      default: return Fail("code type " + TypeText(t) + " is not known");
    }
  }

  // For steps that need no address: unlike Add it checks nothing, and leaves the other fields at
  // their starting values.
  bool AddFree(StepOp op, const CodeLine& line) {
    Step s;
    s.op = op;
    s.line = line.line;
    out_.push_back(s);
    return true;
  }

  const Cheat& cheat_;
  uint32_t option_;
  std::vector<Step>& out_;
  std::vector<std::string>* quirks_;
  size_t next_ = 0;
  std::string error_;
};

}  // namespace

bool Compile(const Cheat& cheat, std::optional<uint32_t> option, std::vector<Step>* out,
             std::string* error, std::vector<std::string>* quirks) {
  // Work goes into local vectors first, so a cheat that fails halfway changes neither *out nor
  // *quirks. On success *out is replaced, while the quirks are appended to what the caller already
  // has.
  std::vector<Step> steps;
  std::vector<std::string> found;
  Compiler c(cheat, option, &steps, quirks == nullptr ? nullptr : &found);
  if (!c.Run(error)) return false;
  *out = std::move(steps);
  if (quirks != nullptr) quirks->insert(quirks->end(), found.begin(), found.end());
  return true;
}

namespace {

// What of the cheat's lines as written, and of its choices, the emulators
// read where a device would not.
void WrittenQuirks(const Cheat& cheat, std::vector<std::string>* quirks) {
  auto add = [quirks](const char* what) {
    if (std::find(quirks->begin(), quirks->end(), what) == quirks->end()) quirks->push_back(what);
  };
  // The widest value among all the options, the range's end and the current choice, so the note
  // does not depend on which option is picked now.
  uint32_t widest = 0;
  for (const CheatOption& o : cheat.options) widest = std::max(widest, o.value);
  if (cheat.has_range) widest = std::max(widest, cheat.range_last);
  if (cheat.chosen) widest = std::max(widest, *cheat.chosen);
  for (const CodeLine& l : cheat.lines) {
    // These checks read the cheat's own lines because FillOption clears the wild mask before the
    // Compiler sees a line.
    if (l.digits == 8 && ValueDigits(l.type()) == 4) add("8 value digits");
    if (l.digits < 4) add("short value");
    if (l.wild == 0) continue;
    int count = 0;
    for (int nibble = 0; nibble < 8; ++nibble) count += ((l.wild >> (4 * nibble)) & 0xF) != 0 ? 1 : 0;
    if (widest > NibbleLimit(count)) add("value wider than its ? digits");
  }
}

}  // namespace

SupportLabel Judge(const Cheat& cheat) {
  SupportLabel label;
  // A cheat already marked broken is not compiled: its text becomes the reason as it stands.
  if (!cheat.broken.empty()) {
    label.support = Support::kUnsupported;
    label.reason = cheat.broken;
    return label;
  }
  std::vector<Step> steps;
  std::string error;
  std::vector<std::string> quirks;
  // Called before Compile, which appends, so the notes on the written form come first in the
  // label. A failed compile returns before they are copied, and its label carries the error alone.
  WrittenQuirks(cheat, &quirks);
  // Only the current choice is compiled, so the label can change with it: an option above FF in a
  // byte code adds "high byte dropped".
  if (!Compile(cheat, cheat.chosen, &steps, &error, &quirks)) {
    label.support = Support::kUnsupported;
    label.reason = error;
    return label;
  }
  for (const std::string& q : quirks) label.emulators += (label.emulators.empty() ? "" : "; ") + q;
  // The flags cover the whole cheat, not each step: one test anywhere changes the wording for
  // every add or subtract in it.
  bool tests = false, adds = false, toggles = false;
  for (const Step& s : steps) {
    tests |= s.op == StepOp::kTest || s.op == StepOp::kMaster || s.op == StepOp::kIfWrite;
    adds |= s.op == StepOp::kAdd || s.op == StepOp::kSub;
    toggles |= s.op == StepOp::kToggle;
  }
  std::string reason;
  auto also = [&reason](const char* text) { reason += (reason.empty() ? "" : "; ") + std::string(text); };
  if (tests) also("its tests are taken once a round, not every frame");
  if (adds) also(tests ? "adds or subtracts once a round while its test holds" : "adds or subtracts once every round");
  if (toggles) also("toggles once a round");
  // Without a timing reason the label keeps the support it started with; notes on emulators alone
  // do not lower it.
  if (!reason.empty()) {
    label.support = Support::kTiming;
    label.reason = std::move(reason);
  }
  return label;
}

}  // namespace memkite
