// SPDX-License-Identifier: MIT
#include "cheats/code_engine.h"

#include <algorithm>
#include <cstdio>

#include "link/hold_halted.h"
#include "cheats/cheat_file.h"
#include "memory/range_reader.h"
#include "platform/hex_text.h"
#include "watch/watch_io.h"

namespace memkite {

namespace {

// Runs the cheats that are switched on against the target's memory, one round at a time.
// CodeEngine keeps the cheats and, at the same indexes, their labels; a change to what is on sets
// stale_, and the next Round or PlannedReads compiles the cheats that are on into a new RoundPlan.
// The plan merges all touched addresses into segments laid out in one buffer. A round fills the
// buffer from the link, evaluates every program on it and then sends back the bytes that have to
// change.
uint32_t Mask(int size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// Read and write commands cost their framing and three accesses a byte.
uint64_t ReadCost(uint64_t len) {
  // Rounded up, because a started page takes a whole command: one byte more than kRangePage is two
  // commands.
  const uint64_t commands = (len + kRangePage - 1) / kRangePage;
  return commands * kReadFramingAccesses + len * kReadByteAccesses;
}

// The widest gap across which one read command costs less than two: the gap's
// bytes are cheaper than another command's framing.
constexpr uint32_t kReadJoinGap = (kReadFramingAccesses - 1) / kReadByteAccesses;
// The same bound for writes. The minus one keeps the gap strictly cheaper: with a framing of 9 and
// 3 a byte, two gap bytes (6) are joined, while three (9) would only break even and are not.
constexpr uint32_t kWriteJoinGap = (kWriteFramingAccesses - 1) / kWriteByteAccesses;

// The scratchpad and RAM are never read or written by one command.
bool SameRegion(uint32_t a, uint32_t b) { return (a >> 24) == (b >> 24); }

// The flag is set when the step needs the old content, which forces the segment holding the range
// to be read.
struct Range {
  uint32_t address, length;
  bool read;
};

// An operation that changes a value in place gives one range marked as read. That is enough for
// its write too, as the bytes are then in the buffer and can be compared.
void StepRanges(const Step& s, std::vector<Range>* out) {
  switch (s.op) {
    case StepOp::kWrite:
      out->push_back({s.address, s.size, false});
      break;
    case StepOp::kOr: case StepOp::kAndNot: case StepOp::kAdd: case StepOp::kSub:
    case StepOp::kTest: case StepOp::kMaster: case StepOp::kIfWrite: case StepOp::kToggle:
      out->push_back({s.address, s.size, true});
      break;
    case StepOp::kCopy:
      // An empty copy has no bytes to place. Build skips it by the same test; if only one of the
      // two did, SlotOf would be asked for an address that lies in no segment.
      if (s.length == 0) break;
      out->push_back({s.source, s.length, true});
      out->push_back({s.address, s.length, false});
      break;
    case StepOp::kMasterEnd: case StepOp::kSpacer:
      break;
  }
}

}  // namespace

// One program per cheat, kept in the order given. They share one buffer, so a later program sees
// what an earlier one wrote in the same round. The slots stay 0 until Build has laid out the
// segments.
RoundPlan::RoundPlan(std::vector<std::vector<Step>> programs) {
  for (std::vector<Step>& steps : programs) {
    std::vector<Placed> placed;
    placed.reserve(steps.size());
    for (const Step& s : steps) placed.push_back({s, 0, 0});
    programs_.push_back(std::move(placed));
  }
  Build();
}

void RoundPlan::Build() {
  std::vector<Range> ranges;
  for (const auto& program : programs_) {
    for (const Placed& p : program) StepRanges(p.step, &ranges);
  }
  // The pass below compares each range with the last draft only, which is enough only when the
  // starts ascend.
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.address < b.address; });
  // Segments: ranges joined while the gap between them is cheaper to read than
  // another command. Each segment's write ranges, joined where they touch,
  // tell what writing it whole would cost.
  struct Draft {
    Segment seg;
    uint64_t end;
    uint64_t write_cost = 0;
    uint64_t write_end = 0;  // end of the write group being costed
  };
  std::vector<Draft> drafts;
  for (const Range& r : ranges) {
    // Widened to 64 bits before adding, so a range at the top of the address space does not wrap
    // to a small end.
    const uint64_t r_end = uint64_t{r.address} + r.length;
    // The region test uses the draft's last byte, end - 1, as the end itself may already lie in
    // the next region. A range that starts exactly kReadJoinGap past the end still joins.
    if (drafts.empty() || !SameRegion(static_cast<uint32_t>(drafts.back().end - 1), r.address) ||
        r.address > drafts.back().end + kReadJoinGap) {
      Draft d;
      d.seg.address = r.address;
      d.end = r_end;
      drafts.push_back(d);
    }
    Draft& d = drafts.back();
    d.end = std::max(d.end, r_end);
    // One range that must be read makes the whole segment read, including its targets of plain
    // writes, which can then be skipped when unchanged.
    d.seg.read = d.seg.read || r.read;
    if (!r.read) {
      // Bytes written twice are charged once. After a write to offsets 0 to 3, one to offsets 2 to
      // 5 adds only 2 bytes; one starting at 4 adds its bytes but no framing; one starting at 6
      // pays for a new command.
      if (d.write_end == 0 || r.address > d.write_end) {
        d.write_cost += kWriteFramingAccesses + uint64_t{r.length} * kWriteByteAccesses;
      } else if (r_end > d.write_end) {
        d.write_cost += (r_end - d.write_end) * kWriteByteAccesses;
      }
      d.write_end = std::max(d.write_end, r_end);
    }
  }
  uint32_t slot = 0;
  segments_.clear();
  for (Draft& d : drafts) {
    d.seg.length = static_cast<uint32_t>(d.end - d.seg.address);
    // Targets of writes alone are read when reading costs less than writing
    // them all: the round then writes only what changed. The scratchpad is
    // only ever written.
    const bool ram = (d.seg.address >> 24) == (kRamStart >> 24);
    if (!d.seg.read && ram && ReadCost(d.seg.length) < d.write_cost) d.seg.read = true;
    // Segments lie back to back in the buffer. With lengths 4 and 8 they get slots 0 and 4, and
    // the arrays below have 12 entries.
    d.seg.slot = slot;
    slot += d.seg.length;
    segments_.push_back(d.seg);
  }
  // Four arrays with one entry a byte: the working value, the value as read, whether the content
  // is known this round, and whether a step wrote it.
  values_.assign(slot, 0);
  original_.assign(slot, 0);
  known_.assign(slot, 0);
  dirty_.assign(slot, 0);
  for (auto& program : programs_) {
    for (Placed& p : program) {
      // These markers name no memory, so looking up their address would give a meaningless slot.
      if (p.step.op == StepOp::kSpacer || p.step.op == StepOp::kMasterEnd) continue;
      if (p.step.op == StepOp::kCopy && p.step.length == 0) continue;
      p.slot = SlotOf(p.step.address);
      if (p.step.op == StepOp::kCopy) p.source = SlotOf(p.step.source);
    }
  }
}

// Finds the first segment starting above the address and steps back one. With segments at 80100000
// (slot 0, length 20 hex) and 80200000 (slot 20 hex), address 80200004 gives slot 24 hex.
uint32_t RoundPlan::SlotOf(uint32_t address) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                             [](uint32_t a, const Segment& s) { return a < s.address; });
  --it;  // every step's address lies in a segment
  return it->slot + (address - it->address);
}

// Cuts the segments at kRangePage exactly as Run does, so the list shows the read commands a round
// will send. Change both loops together.
std::vector<std::pair<uint32_t, uint32_t>> RoundPlan::Reads() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const Segment& s : segments_) {
    if (!s.read) continue;
    for (uint32_t off = 0; off < s.length; off += kRangePage) {
      out.emplace_back(s.address + off, std::min<uint32_t>(kRangePage, s.length - off));
    }
  }
  return out;
}

// Lowest byte first, so the loop starts from the top: the bytes 2C 01 give 012C.
uint32_t RoundPlan::Get(uint32_t slot, int size) const {
  uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k) v = v << 8 | values_[slot + static_cast<uint32_t>(k)];
  return v;
}

// Marks the bytes dirty even when the value is the same as before. Whether a byte really has to be
// sent is decided in Run, against the copy taken after reading.
void RoundPlan::Put(uint32_t slot, int size, uint32_t value) {
  for (int k = 0; k < size; ++k) {
    const uint32_t at = slot + static_cast<uint32_t>(k);
    values_[at] = static_cast<uint8_t>(value >> (8 * k));
    known_[at] = 1;
    dirty_[at] = 1;
  }
}

bool RoundPlan::Holds(const Placed& p) const {
  const uint32_t v = Get(p.slot, p.step.size);
  switch (p.step.cmp) {
    case Cmp::kEq: return v == p.step.a;
    case Cmp::kNe: return v != p.step.a;
    case Cmp::kLt: return v < p.step.a;
    case Cmp::kGt: return v > p.step.a;
  }
  return false;
}

// Works on the buffer only and sends nothing. The two kinds of test move the index themselves and
// continue; every other step falls through to the increment at the end of the loop.
void RoundPlan::Evaluate(const std::vector<Placed>& program) {
  const size_t n = program.size();
  size_t i = 0;
  while (i < n) {
    const Placed& p = program[i];
    const Step& s = p.step;
    const int size = s.size;
    switch (s.op) {
      case StepOp::kTest:
        if (Holds(p)) {
          ++i;
        } else {
          // The tests chained after it, then the unit they guard, are skipped.
          ++i;
          while (i < n && program[i].step.op == StepOp::kTest) ++i;
          while (i < n && program[i].step.joined) ++i;
          if (i < n) ++i;
        }
        continue;
      case StepOp::kMaster:
        ++i;
        // A failed master test skips up to its end marker, or to the end of the program when there
        // is none. Single tests inside the block are passed over as well.
        if (!Holds(p)) {
          while (i < n && program[i].step.op != StepOp::kMasterEnd) ++i;
        }
        continue;
      case StepOp::kMasterEnd: case StepOp::kSpacer:
        break;
      case StepOp::kWrite: Put(p.slot, size, s.a); break;
      case StepOp::kOr: Put(p.slot, size, Get(p.slot, size) | s.a); break;
      case StepOp::kAndNot: Put(p.slot, size, Get(p.slot, size) & ~s.a); break;
      // The sum wraps at the width of the target: a byte FF plus 2 becomes 01, and no carry
      // reaches the byte above it.
      case StepOp::kAdd: Put(p.slot, size, (Get(p.slot, size) + s.a) & Mask(size)); break;
      case StepOp::kSub: Put(p.slot, size, (Get(p.slot, size) - s.a) & Mask(size)); break;
      // When the old value does not match, the bytes are not marked dirty, so the step causes no
      // write.
      case StepOp::kIfWrite:
        if (Get(p.slot, size) == s.a) Put(p.slot, size, s.b);
        break;
      case StepOp::kToggle: {
        // Read once before the branches, so a value just changed to b is not changed back to a in
        // the same step.
        const uint32_t v = Get(p.slot, size);
        if (v == s.a) {
          Put(p.slot, size, s.b);
        } else if (v == s.b) {
          Put(p.slot, size, s.a);
        }
        break;
      }
      case StepOp::kCopy:
        // Byte by byte upwards, as the device copies.
        for (uint32_t k = 0; k < s.length; ++k) {
          // The order matters when the areas overlap. With the target one byte above the source,
          // each turn reads the byte written just before, and the first source byte fills the
          // whole target.
          values_[p.slot + k] = values_[p.source + k];
          known_[p.slot + k] = 1;
          dirty_[p.slot + k] = 1;
        }
        break;
    }
    ++i;
  }
}

// One round: read, evaluate, write what is due, then write the locked watch entries. With no
// programs and no locks it returns before touching the link.
RoundCounts RoundPlan::Run(Link& link, const WatchList* locks) {
  RoundCounts c;
  const int lock_count = locks == nullptr ? 0 : locks->LockedCount();
  if (programs_.empty() && lock_count == 0) return c;
  // Forgets the round before. Bytes of segments that are not read still hold old values in the
  // buffer, and the known flags keep those from being sent as filler.
  std::fill(known_.begin(), known_.end(), 0);
  std::fill(dirty_.begin(), dirty_.end(), 0);
  HoldHalted hold(link);
  const uint64_t mismatches = link.mismatches();
  for (const Segment& s : segments_) {
    if (!s.read) continue;
    for (uint32_t off = 0; off < s.length; off += kRangePage) {
      const uint32_t n = std::min<uint32_t>(kRangePage, s.length - off);
      GetRamArea(link, static_cast<int32_t>(s.address + off), static_cast<int16_t>(n),
                 values_.data() + s.slot + off);
      ++c.reads;
    }
    std::fill(known_.begin() + s.slot, known_.begin() + s.slot + s.length, 1);
  }
  // A count that rose during the reads means some of the bytes may be wrong. No code is evaluated
  // or written then; the locks below still go out, as they do not depend on what was read.
  c.faulted = link.mismatches() != mismatches;
  if (!c.faulted && !programs_.empty()) {
    // Copied between reading and evaluating, since the programs overwrite the buffer in place.
    original_ = values_;
    for (const auto& program : programs_) Evaluate(program);
    for (const Segment& s : segments_) {
      const uint32_t first = s.slot, last = s.slot + s.length;
      // A dirty byte is sent when its segment was not read, as there is nothing to compare it
      // with, or when its value differs from the one read. Dirty bytes that already hold their
      // value are counted as held.
      auto due = [&](uint32_t k) { return dirty_[k] != 0 && (!s.read || values_[k] != original_[k]); };
      for (uint32_t k = first; k < last; ++k) {
        if (dirty_[k] != 0 && !due(k)) ++c.held;
      }
      uint32_t k = first;
      while (k < last) {
        if (!due(k)) {
          ++k;
          continue;
        }
        // A run from k: joined to the next due byte across known bytes while
        // the gap is cheaper than another command.
        uint32_t end = k + 1;
        // The end moves only at a due byte, so a trailing gap is never sent. With a join gap of 2
        // and due bytes at 0 and 3, the run becomes 4 bytes in one command; with the second one at
        // 4, the third gap byte stops the run at 1. A run never exceeds kRangePage bytes.
        for (uint32_t j = k + 1; j < last && j + 1 - k <= static_cast<uint32_t>(kRangePage); ++j) {
          if (due(j)) {
            end = j + 1;
          } else if (known_[j] == 0 || j + 1 - end > kWriteJoinGap) {
            break;
          }
        }
        SendRamArea(link, static_cast<int32_t>(s.address + (k - first)), static_cast<int16_t>(end - k),
                    values_.data() + k);
        ++c.writes;
        k = end;
      }
    }
  }
  if (locks != nullptr) {
    // Written after the codes, so a locked value wins when a code writes the same address.
    for (const WatchEntry& e : locks->entries()) {
      if (!e.locked) continue;
      WriteValue(link, e.address, e.type, e.value);
      ++c.locks;
    }
  }
  if (hold.resume() != 0 && c.reads + c.writes + c.locks > 0) {
    ResumePSX(link);
    c.resumes = 1;
  }
  return c;
}

// ---- The engine -----------------------------------------------------------

uint32_t OptionLimit(const Cheat& cheat) {
  // Every line with '?' digits takes the same value: the narrowest bounds it.
  uint32_t limit = 0;
  // Tells "no line with '?' digits yet" from a limit of 0, which would otherwise win every later
  // comparison. Without such lines the result is 0.
  bool any = false;
  for (const CodeLine& l : cheat.lines) {
    if (l.wild == 0) continue;
    limit = any ? std::min(limit, LineOptionLimit(l)) : LineOptionLimit(l);
    any = true;
  }
  return limit;
}

std::vector<std::string> CodeEngine::Replace(std::vector<Cheat> cheats) {
  cheats_.clear();
  labels_.clear();
  stale_ = true;
  std::vector<std::string> left_off;
  for (Cheat& c : cheats) {
    const bool on = c.on;
    // The mark is taken off before Add, which would otherwise switch the cheat on itself and drop
    // the error that is wanted here for the message.
    c.on = false;
    const size_t i = Add(std::move(c));
    std::string error;
    if (on && RunsOnce(cheats_[i])) {
      // A one-shot fires when the user says so, never because a list was
      // loaded.
      left_off.push_back(cheats_[i].name + ": left off: applied once when switched on, not on loading");
      KeepMark(i);
    } else if (on && !SwitchOn(i, std::nullopt, &error)) {
      left_off.push_back(cheats_[i].name + ": left off: " + error);
      KeepMark(i);
    }
  }
  return left_off;
}

void CodeEngine::KeepMark(size_t i) {
  // Left off by the load, not by the user: a save writes its file's on mark
  // back as it stood, until the user switches it.
  Cheat& c = cheats_[i];
  if (c.source == nullptr) return;
  // The source is shared with other copies of the cheat, such as a saved list, so a changed copy
  // replaces it. With its mark equal to the cheat's own off state, a save sees no switch to write.
  auto source = std::make_shared<CheatSource>(*c.source);
  source->on = false;
  c.source = std::move(source);
}

size_t CodeEngine::Add(Cheat cheat) {
  const bool on = cheat.on;
  cheat.on = false;
  // Judged before the move, which may leave the cheat empty. The label and the cheat are added
  // together because both lists are read with the same index.
  labels_.push_back(Judge(cheat));
  cheats_.push_back(std::move(cheat));
  const size_t i = cheats_.size() - 1;
  std::string error;
  // The error is dropped: a cheat that cannot be switched on is still added, and stays off with
  // its label giving the reason when it is unsupported.
  if (on && !RunsOnce(cheats_[i])) SwitchOn(i, std::nullopt, &error);
  return i;
}

void CodeEngine::Edit(Link& link, size_t i, Cheat cheat) {
  // Has to come first, as the values to put back are compiled from the old lines. The edited cheat
  // then starts off.
  SwitchOff(link, i);
  cheat.on = false;
  labels_[i] = Judge(cheat);
  cheats_[i] = std::move(cheat);
  stale_ = true;
}

void CodeEngine::Remove(Link& link, size_t i) {
  // The values are put back while the cheat still exists. Afterwards every later cheat moves down
  // one index, in both lists.
  SwitchOff(link, i);
  cheats_.erase(cheats_.begin() + static_cast<std::ptrdiff_t>(i));
  labels_.erase(labels_.begin() + static_cast<std::ptrdiff_t>(i));
  stale_ = true;
}

// Every check comes before the first change, so a refusal leaves the cheat as it was. Nothing is
// sent from here; the codes take effect with the next round.
bool CodeEngine::SwitchOn(size_t i, std::optional<uint32_t> option, std::string* error) {
  Cheat& c = cheats_[i];
  if (labels_[i].support == Support::kUnsupported) {
    *error = "unsupported: " + labels_[i].reason;
    return false;
  }
  // A value given now goes before the one chosen earlier. With neither, a cheat with '?' digits is
  // refused with the list of its choices.
  std::optional<uint32_t> value = option ? option : c.chosen;
  if (NeedsOption(c)) {
    if (!value) {
      *error = "choose a value for its ? digits: " + OptionChoices(c);
      return false;
    }
    if (*value > OptionLimit(c)) {
      *error = "the value " + HexText(*value) + " does not fit its ? digits (at most " + HexText(OptionLimit(c)) + ")";
      return false;
    }
    const bool named = std::any_of(c.options.begin(), c.options.end(),
                                   [&](const CheatOption& o) { return o.value == *value; });
    // A named option is allowed even outside the range. With a range of 1 to 1F and an option of
    // value 63, the value 63 is accepted and 40 is refused.
    if (c.has_range && !named && (*value < c.range_first || *value > c.range_last)) {
      *error = "the value " + HexText(*value) + " is outside its range, " + HexText(c.range_first) + " to " +
               HexText(c.range_last);
      return false;
    }
  }
  std::vector<Step> steps;
  // A trial run whose steps are thrown away; Replan compiles again. It makes sure that a cheat
  // marked on has compiled with this value.
  if (!Compile(c, value, &steps, error)) return false;
  if (NeedsOption(c)) c.chosen = value;
  c.on = true;
  stale_ = true;
  return true;
}

void CodeEngine::SwitchOff(Link& link, size_t i) {
  Cheat& c = cheats_[i];
  if (!c.on) return;
  c.on = false;
  stale_ = true;
  std::vector<Step> steps, back;
  std::string error;
  if (!Compile(c, c.chosen, &steps, &error)) return;
  for (Step s : steps) {
    if (!s.write_back) continue;
    // Turned round, the step undoes itself: one that replaced 0001 by 0002 now looks for 0002 and
    // writes 0001.
    std::swap(s.a, s.b);
    back.push_back(s);
  }
  if (back.empty()) return;
  std::vector<std::vector<Step>> programs;
  programs.push_back(std::move(back));
  // A plan of its own with its own buffer, run at once. The values go back now and not with the
  // next round, from which the cheat is already gone, and the locks are left out.
  RoundPlan(std::move(programs)).Run(link, nullptr);
}

namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  // The cast to unsigned keeps bytes above 7F from reaching the function as negative numbers.
  for (char& c : out) c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
  return out;
}

// Letters to insert, delete or change to turn one into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
  // Keeps one row of the usual table: after turn i, row[j] is the cost of turning the first i
  // letters of `a` into the first j of `b`. `diagonal` saves the entry up and to the left before
  // it is overwritten. "LIVS" to "LIVES" gives 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string HexText(uint32_t v) {
  // A 32-bit value has at most 8 hex digits, so the text and its end mark fit.
  char text[12];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

std::string OptionChoices(const Cheat& cheat) {
  if (!NeedsOption(cheat)) return {};
  std::string text;
  for (const CheatOption& o : cheat.options) text += (text.empty() ? "" : ", ") + o.name + " (" + HexText(o.value) + ")";
  // The range's upper end is cut to what the '?' digits can hold, so the text offers no value that
  // SwitchOn would refuse as too large. With two options and a limit of FF it reads "Three (3),
  // Nine (9), or a hex value up to FF".
  const std::string any = cheat.has_range ? "a hex value from " + HexText(cheat.range_first) + " to " +
                                                HexText(std::min(cheat.range_last, OptionLimit(cheat)))
                                          : "a hex value up to " + HexText(OptionLimit(cheat));
  return text.empty() ? any : text + ", or " + any;
}

size_t CodeEngine::Find(const std::string& name) const {
  // Exact spelling is tried over the whole list first, so of two names that differ only in case
  // each can still be reached. Without a match the result is the size of the list.
  for (size_t i = 0; i < cheats_.size(); ++i) {
    if (cheats_[i].name == name) return i;
  }
  const std::string folded = Folded(name);
  for (size_t i = 0; i < cheats_.size(); ++i) {
    if (Folded(cheats_[i].name) == folded) return i;
  }
  return cheats_.size();
}

size_t CodeEngine::Nearest(const std::string& name) const {
  const std::string folded = Folded(name);
  // Empty text is part of every name and would match the first cheat.
  if (folded.empty()) return cheats_.size();
  size_t best = cheats_.size(), best_distance = 0;
  for (size_t i = 0; i < cheats_.size(); ++i) {
    const std::string other = Folded(cheats_[i].name);
    // Part of the name counts as near as one letter off.
    const size_t d = other.find(folded) != std::string::npos ? 1 : EditDistance(folded, other);
    // Allows two letters off, or a quarter of the typed length when that is more: 2 for 8 letters,
    // 4 for 16. Only a smaller distance replaces the best so far, so a tie goes to the cheat that
    // comes first.
    if (d <= std::max<size_t>(2, folded.size() / 4) && (best == cheats_.size() || d < best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

int CodeEngine::OnCount() const {
  int n = 0;
  for (const Cheat& c : cheats_) n += c.on ? 1 : 0;
  return n;
}

// Programs are compiled in list order, which is the order they run in. Cheats that are off take no
// part, so adding one that stays off needs no new plan.
void CodeEngine::Replan() {
  std::vector<std::vector<Step>> programs;
  for (const Cheat& c : cheats_) {
    if (!c.on) continue;
    std::vector<Step> steps;
    std::string error;
    if (Compile(c, c.chosen, &steps, &error)) programs.push_back(std::move(steps));
  }
  plan_ = RoundPlan(std::move(programs));
  stale_ = false;
}

RoundCounts CodeEngine::Round(Link& link, const WatchList* locks) {
  if (stale_) Replan();
  last_ = plan_.Run(link, locks);
  // A cheat applied once is switched off only after a round whose reads held; after a faulted one
  // it stays on and is tried again. The flag is cleared directly and not through SwitchOff, so its
  // values are not put back.
  if (!last_.faulted) {
    for (Cheat& c : cheats_) {
      if (c.on && RunsOnce(c)) {
        c.on = false;
        stale_ = true;
      }
    }
  }
  return last_;
}

// Brings the plan up to date first, so the answer matches what the next round reads even right
// after a switch.
std::vector<std::pair<uint32_t, uint32_t>> CodeEngine::PlannedReads() {
  if (stale_) Replan();
  return plan_.Reads();
}

}  // namespace memkite
