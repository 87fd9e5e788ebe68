// SPDX-License-Identifier: MIT
// The hunt's scans as the user drives them: one verb each, the same for the
// hunt screen's scan keys and for the command mode's `first` and `next`.
// The front end asks or parses the type and the filter and shows or prints
// the outcome; the verb checks what the source and the hunt must allow,
// scans, and words the outcome. A wrong answer goes to the link's observer,
// as every command's does.
#pragma once
#include <cstdint>
#include <string>

#include "hunt/hunt.h"
#include "hunt/scan_type.h"
#include "memory/ram_source.h"

namespace memkite {

// Why a scan did not finish: refused before a byte was read (the source or
// the --than picture), cancelled by its progress, or a link fault.
enum class ScanStop { kNone, kRefused, kCancelled, kLinkFault };

// The count as a person reads it: "1 candidate", "2 candidates".
std::string CandidatesText(uint64_t count);

// A first scan of `source` over the range set for the next first scan,
// replacing the hunt under way. Returns true with the count in *message
// (CandidatesText), the new hunt standing, and kNone in *stop. On failure
// returns false with the hunt as it was, what stopped it in *stop and the
// reason in *message: kRefused, the source does not cover the range
// (nothing read); kCancelled, "scan cancelled, hunt as before"; kLinkFault,
// "wrong answer: scan dropped". REQUIRES: HuntOpFirst(filter.op) and
// ScanOpAllowed(type, filter.op, true).
bool ScanFirst(Hunt& hunt, RamSource& source, const ScanType& type, const HuntFilter& filter,
               const ReadProgress& progress, std::string* message, ScanStop* stop);

// A next scan of `source`: the candidates kept whose value passes `filter`.
// Refused (kRefused, the reason from the hunt or the source) when the
// picture filter.than names cannot be compared with (Hunt::CheckThan) or the
// source does not cover the hunt's range; the rest as ScanFirst. REQUIRES:
// hunt.active(), ScanOpAllowed(hunt.scan_type(), filter.op, false).
bool ScanNext(Hunt& hunt, RamSource& source, const HuntFilter& filter, const ReadProgress& progress,
              std::string* message, ScanStop* stop);

}  // namespace memkite
