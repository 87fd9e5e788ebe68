// SPDX-License-Identifier: MIT
#include "session/hunt_run.h"

namespace memkite {
namespace {

// Decides whether a scan may run, runs it on the hunt, and turns its end into a return value, a
// message and a ScanStop. Both scans take the same path: Covered refuses a source that lacks part
// of the range, the hunt scans, and Outcome words the result. A next scan first checks the picture
// it is to compare with. When a scan is refused, the message is the one the source or the hunt
// wrote.
bool Covered(RamSource& source, uint32_t start, uint32_t end, std::string* message, ScanStop* stop) {
  // The end is inclusive, hence the + 1. Widening first keeps a range of the full 32 bits from
  // wrapping to a length of 0.
  if (source.Covers(start, uint64_t{end} - start + 1, message)) return true;
  *stop = ScanStop::kRefused;
  return false;
}

bool Outcome(const Hunt& hunt, const ReadOutcome& r, std::string* message, ScanStop* stop) {
  switch (r.end) {
    case ReadOutcome::kFinished:
      *stop = ScanStop::kNone;
      *message = CandidatesText(hunt.count());
      return true;
    case ReadOutcome::kCancelled:
      *stop = ScanStop::kCancelled;
      *message = "scan cancelled, hunt as before";
      return false;
    case ReadOutcome::kFailed:
      break;
  }
  *stop = ScanStop::kLinkFault;
  *message = "wrong answer: scan dropped";
  return false;
}

}  // namespace

std::string CandidatesText(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " candidate" : " candidates");
}

bool ScanFirst(Hunt& hunt, RamSource& source, const ScanType& type, const HuntFilter& filter,
               const ReadProgress& progress, std::string* message, ScanStop* stop) {
  if (!Covered(source, hunt.next_start(), hunt.next_end(), message, stop)) return false;
  // Outcome takes the hunt by reference and asks for the count after First has run, so the message
  // gives the new count.
  return Outcome(hunt, hunt.First(source, type, filter, progress), message, stop);
}

bool ScanNext(Hunt& hunt, RamSource& source, const HuntFilter& filter, const ReadProgress& progress,
              std::string* message, ScanStop* stop) {
  if (!hunt.CheckThan(filter.than, message)) {
    *stop = ScanStop::kRefused;
    return false;
  }
  if (!Covered(source, hunt.start(), hunt.end(), message, stop)) return false;
  return Outcome(hunt, hunt.Next(source, filter, progress), message, stop);
}

}  // namespace memkite
