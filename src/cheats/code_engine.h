// SPDX-License-Identifier: MIT
// The code engine: runs the cheats that are on, round after round on the
// locks' clock, as the device runs them every frame.
//
// A round reads what the cheats' tests and read-modify-writes need, and the
// targets of writes where reading them costs less than writing them would, in
// as few read commands as the addresses allow: byte ranges whose gap costs
// fewer port accesses to read than a read command's framing are read in one
// command (of at most kRangePage bytes). It then runs every cheat line by
// line on the PC, each line seeing the writes of the lines before it, and
// writes the bytes that are due: one write command for each run of them
// (joined across bytes the round knows, while that costs less than another
// command), none for a byte that was read and found holding its value. The
// console is halted from the first read to the last write (the locks' writes
// of the same round included), and one resume command follows the round when
// the console runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"
#include "cheats/cheat.h"
#include "watch/watch_list.h"

namespace memkite {

// What one round sent, for the screens, the benchmarks and the tests.
struct RoundCounts {
  int reads = 0;         // read commands
  int writes = 0;        // write commands of the cheats (the locks' not counted)
  int locks = 0;         // write commands of the locks
  int resumes = 0;       // resume commands (0 or 1)
  uint64_t held = 0;     // bytes due to be written that were found holding their value
  bool faulted = false;  // a wrong answer during the reads: nothing of the cheats written
};

// What a round costs in port accesses while the card answers at once.
inline constexpr uint64_t kWriteFramingAccesses = 39;  // a write command around its data
inline constexpr uint64_t kWriteByteAccesses = 3;
inline constexpr uint64_t kResumeAccesses = 12;

// The reads, the evaluation and the writes of a fixed set of step lists.
// Built again whenever the cheats that are on change.
class RoundPlan {
 public:
  RoundPlan() = default;
  // One step list a cheat, run in this order.
  explicit RoundPlan(std::vector<std::vector<Step>> programs);
  bool empty() const { return programs_.empty(); }

  // The read commands of a round, as (address, length).
  std::vector<std::pair<uint32_t, uint32_t>> Reads() const;

  // One round over `link`, then one write of every entry of `locks` that is
  // locked (may be null). See the file comment.
  RoundCounts Run(Link& link, const WatchList* locks);

 private:
  struct Segment {
    uint32_t address = 0, length = 0, slot = 0;
    bool read = false;
  };
  struct Placed {
    Step step;
    uint32_t slot = 0;    // of step.address
    uint32_t source = 0;  // slot of step.source (kCopy)
  };
  void Build();
  uint32_t SlotOf(uint32_t address) const;
  uint32_t Get(uint32_t slot, int size) const;
  void Put(uint32_t slot, int size, uint32_t value);
  void Evaluate(const std::vector<Placed>& program);
  bool Holds(const Placed& p) const;

  std::vector<std::vector<Placed>> programs_;
  std::vector<Segment> segments_;
  std::vector<uint8_t> values_, original_, known_, dirty_;
};

class CodeEngine {
 public:
  const std::vector<Cheat>& cheats() const { return cheats_; }
  const Cheat& cheat(size_t i) const { return cheats_[i]; }
  size_t size() const { return cheats_.size(); }

  // Replaces the list (without any write-back for the cheats that were on).
  // Cheats marked on are switched on when they can be; returns "NAME: left
  // off: reason" for every one that cannot, and for one that runs once
  // (RunsOnce: it runs only when switched on).
  std::vector<std::string> Replace(std::vector<Cheat> cheats);
  // Appends a cheat (left off when it is marked on but cannot run or runs
  // once) and returns its index.
  size_t Add(Cheat cheat);
  // Replaces cheat i (it is switched off first, with its write-back; the new
  // one is off). REQUIRES: i < size().
  void Edit(Link& link, size_t i, Cheat cheat);
  // REQUIRES: i < size().
  void Remove(Link& link, size_t i);

  // Switches cheat i on, its '?' digits filled from `option` (none: the value
  // chosen before). On success returns true; on failure (unsupported, no
  // value chosen for its '?' digits, a value too wide for them) returns false
  // with the reason in *error and leaves it off. REQUIRES: i < size().
  bool SwitchOn(size_t i, std::optional<uint32_t> option, std::string* error);
  // Switches cheat i off. Its A7 and A8 lines write back at once, in a round
  // of their own, where they find their new value. REQUIRES: i < size().
  void SwitchOff(Link& link, size_t i);
  // The index of the first cheat named `name`, case for case, else of the
  // first named so in any case; size() when none is.
  size_t Find(const std::string& name) const;
  // The cheat whose name is nearest `name` (a name it is part of, or one a
  // few letters from it, in any case), or size() when none is near.
  size_t Nearest(const std::string& name) const;
  bool Running() const { return OnCount() > 0; }
  int OnCount() const;
  // The support label of cheat i, judged when it was added or edited.
  const SupportLabel& label(size_t i) const { return labels_[i]; }

  // One round of every cheat that is on, and the locks (may be null). A
  // cheat that runs once (RunsOnce) is off after a round that ran it; after a
  // round that wrote nothing of the cheats (a wrong answer during its reads)
  // it stays on for the next.
  RoundCounts Round(Link& link, const WatchList* locks);
  // The read commands the next round makes.
  std::vector<std::pair<uint32_t, uint32_t>> PlannedReads();
  // The counts of the last round.
  const RoundCounts& last() const { return last_; }

 private:
  void Replan();
  void KeepMark(size_t i);

  std::vector<Cheat> cheats_;
  std::vector<SupportLabel> labels_;
  RoundPlan plan_;
  bool stale_ = true;
  RoundCounts last_;
};

// `v` in upper-case hex without a prefix: "1F".
std::string HexText(uint32_t v);

// What the cheat's '?' digits may be, for the user: "Three (3), Nine (9),
// or a hex value up to FF", "a hex value from 1 to 63"; empty when it has no
// '?' digits.
std::string OptionChoices(const Cheat& cheat);

// The largest value the '?' digits of the cheat take (the least of its
// lines' LineOptionLimit); 0 when it has none.
uint32_t OptionLimit(const Cheat& cheat);

}  // namespace memkite
