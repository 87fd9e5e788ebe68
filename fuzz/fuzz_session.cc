// SPDX-License-Identifier: MIT
// Arbitrary bytes as a hunt session file. Checks, besides no crash:
//  - a refused file leaves the hunt and the session as they were;
//  - an accepted one is a hunt whose every candidate can be ranked and read
//    back, whose undo steps all apply, and which saves to the same bytes it
//    loads back from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hunt/hunt_session.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_session: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace memkite;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Hunt hunt;
  std::string error;
  if (!hunt.SetRange(0x80000100, 0x800001ff, &error)) Fail("setting up");
  HuntSession session{"kept", {}};
  if (!ParseSession(bytes, &hunt, &session, &error)) {
    if (session.link != "kept" || hunt.active() || hunt.next_start() != 0x80000100) Fail("a refused file changed the hunt");
    return 0;
  }
  const std::string again = FormatSession(hunt, session, 1000);
  Hunt back;
  HuntSession back_session;
  if (!ParseSession(again, &back, &back_session, &error)) Fail("a saved session does not load back");
  if (FormatSession(back, back_session, 1000) != again) Fail("a session loads back different");
  if (hunt.active()) {
    const int span = hunt.scan_type().Size();
    uint32_t last = 0;
    for (uint64_t r = 0; r < hunt.count() && r < 4096; ++r) {
      const uint32_t adr = hunt.AddressAt(r);
      if (r > 0 && adr <= last) Fail("candidates out of order");
      if (adr < hunt.start() || uint64_t{adr} + static_cast<uint64_t>(span) - 1 > hunt.end()) Fail("a candidate outside the range");
      if (hunt.RankOf(adr) != r) Fail("rank and address disagree");
      (void)hunt.PreviousBytesAt(r)[span - 1];
      (void)hunt.FirstBytesAt(r)[span - 1];
      last = adr;
    }
    while (hunt.Undo()) {
      for (uint64_t r = 0; r < hunt.count() && r < 64; ++r) (void)hunt.PreviousBytesAt(r)[span - 1];
    }
  }
  return 0;
}
