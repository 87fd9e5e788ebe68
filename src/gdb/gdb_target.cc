// SPDX-License-Identifier: MIT
#include "gdb/gdb_target.h"

#include <algorithm>
#include <cstdio>

#include "link/hold_halted.h"
#include "link/memory_map.h"

namespace memkite {

// Carries out a debugger's memory, status and run-control requests on a console over a link, and
// describes the console's memory map to gdb. Each GdbTarget operation passes its link commands to
// Request, which runs them with resume off and then sends one resume, records it as owed while a
// hold is active, or leaves the console stopped. Failure shows up either as a LinkTimedOut
// exception or as a change in the GdbLinkLog count. GdbTargetMemory splits longer transfers into
// requests GdbTarget accepts.
uint32_t ServedBytes(uint32_t addr, uint32_t len, bool write) {
  return MappedBytes(addr, len, write ? MemoryAccess::kWrite : MemoryAccess::kRead);
}

const std::string& GdbMemoryMapXml() {
  static const std::string xml = [] {
    std::string x =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
        "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
        "<memory-map>\n";
    char line[112];
    // gdb takes a MIPS pointer (the program counter too) as signed: the
    // kernel segments come again at their sign-extended addresses.
    for (const bool extended : {false, true}) {
      for (const MemoryRegion& r : MemoryRegions()) {
        if (extended && r.start < 0x80000000u) continue;
        std::snprintf(line, sizeof line,
                      "<memory type=\"%s\" start=\"0x%s%08x\" length=\"0x%x\"/>\n",
                      r.writable ? "ram" : "rom", extended ? "ffffffff" : "", r.start, r.size);
        x += line;
      }
    }
    return x + "</memory-map>\n";
  }();
  return xml;
}

GdbRegion GdbRegionAt(uint32_t addr) {
  GdbRegion gap;
  // 64 bits wide because the end of the address space, 2^32, does not fit in 32.
  uint64_t gap_end = uint64_t{1} << 32;
  for (const MemoryRegion& r : MemoryRegions()) {
    const uint64_t end = uint64_t{r.start} + r.size;
    // Unsigned subtraction makes one test enough: an address below r.start wraps to a huge offset
    // and fails it.
    if (addr - r.start < r.size) return {r.start, r.size, true, r.writable};
    // The gap shrinks to the nearest neighbours, whatever the region order. With regions ending at
    // 0x200000 and starting at 0x80000000, address 0x300000 gives start 0x200000 and size
    // 0x7fe00000.
    if (end <= addr && end > gap.start) gap.start = static_cast<uint32_t>(end);
    if (r.start > addr && r.start < gap_end) gap_end = r.start;
  }
  gap.size = gap_end - gap.start;
  return gap;
}

// The throw abandons the remaining commands of the request; Request catches it.
void GdbLinkLog::Timeout() {
  ++count_;
  log_("the console does not answer (link timeout); the request failed");
  throw LinkTimedOut{};
}

// Returns normally, so the transfer carries on; Request notices the raised count afterwards.
void GdbLinkLog::Mismatch(uchar expected, uchar received) {
  ++count_;
  char text[64];
  std::snprintf(text, sizeof text, "link: *** Error! ($%02x) - ($%02x) ***", expected, received);
  log_(text);
}

GdbTarget::GdbTarget(Link& link, const GdbLinkLog& messages)
    : link_(link), messages_(messages), stopped_(link.resume() == 0) {}

namespace {

// The reasons a request gives, as the debugger's messages and the monitor's
// lines say them.
constexpr const char* kUnservedReason = "the address is outside RAM";
constexpr const char* kLinkFailedReason = "the link failed: the console did not answer right";

// Always returns false, so callers can return its result directly; error may be null.
bool Fail(GdbTarget::Error::Kind kind, GdbTarget::Error* error) {
  if (error != nullptr) {
    *error = {kind, kind == GdbTarget::Error::kUnserved ? kUnservedReason : kLinkFailedReason};
  }
  return false;
}

}  // namespace

bool GdbTarget::Request(const std::function<void()>& body, Error* error) {
  // Compared at the end, because a mismatch raises the count without throwing.
  const uint64_t before = messages_.count();
  // Every command below is sent with resume off; the one resume command
  // comes at the end, so a request of several pages halts the console once.
  HoldHalted hold(link_);
  in_request_ = true;
  try {
    body();
    // The hold is still counted, so Release sends the resume later.
    if (!stopped_ && held_ > 0) {
      resume_owed_ = true;
    } else if (!stopped_) {
      ResumePSX(link_);
      ++commands_;
    }
  } catch (const LinkTimedOut&) {
    in_request_ = false;
    return Fail(Error::kLinkFailed, error);
  }
  in_request_ = false;
  return messages_.count() == before || Fail(Error::kLinkFailed, error);
}

// May deliver fewer bytes than asked, so callers must use *got. It stays 0 on failure, even if out
// was partly filled.
bool GdbTarget::ReadMemory(uint32_t addr, uint32_t len, uint8_t* out, uint32_t* got,
                           Error* error) {
  *got = 0;
  const uint32_t n = ServedBytes(addr, std::min(len, kGdbMaxTransfer), false);
  if (n == 0) return len == 0 || Fail(Error::kUnserved, error);
  const bool ok = Request([&] {
    const auto size = static_cast<uint32_t>(link_.read_size());
    // With a read size of 2048, 5000 bytes go as 2048, 2048 and 904.
    for (uint32_t done = 0; done < n;) {
      const uint32_t chunk = std::min(n - done, size);
      GetRamArea(link_, static_cast<int32_t>(addr + done), static_cast<int16_t>(chunk), out + done);
      ++commands_;
      done += chunk;
    }
  }, error);
  if (ok) *got = n;
  return ok;
}

bool GdbTarget::WriteMemory(uint32_t addr, const uint8_t* data, uint32_t len, Error* error) {
  if (len == 0) return true;
  // The whole range is checked before anything is sent, but a link failure midway can leave
  // earlier chunks written.
  if (len > kGdbMaxWrite || ServedBytes(addr, len, true) != len) return Fail(Error::kUnserved, error);
  return Request([&] {
    for (uint32_t done = 0; done < len;) {
      const uint32_t chunk = std::min(len - done, kGdbChunk);
      SendRamArea(link_, static_cast<int32_t>(addr + done), static_cast<int16_t>(chunk),
                  data + done);
      ++commands_;
      done += chunk;
    }
  }, error);
}

bool GdbTarget::ReadPc(uint32_t* pc, Error* error) {
  uint32_t word = 0;
  const bool ok = Request([&] {
    word = static_cast<uint32_t>(GetStatus(link_));
    ++commands_;
  }, error);
  if (ok) *pc = word;
  return ok;
}

bool GdbTarget::Stop(Error* error) {
  // Set before Request so that it sends no resume; it stays set even if the link fails.
  stopped_ = true;
  return Request([&] {
    GetStatus(link_);
    ++commands_;
  }, error);
}

bool GdbTarget::Go(Error* error) {
  stopped_ = false;
  // Request itself sends the resume command, since the console is no longer
  // stopped.
  return Request([] {}, error);
}

bool GdbTarget::Reset(Error* error) {
  return Request([&] {
    ResetPSX(link_);
    ++commands_;
    // A stopped target gets the same status command as in Stop; a running one gets Request's
    // resume instead.
    if (stopped_) {
      GetStatus(link_);
      ++commands_;
    }
  }, error);
}

bool GdbTarget::Detach(Error* error) {
  if (!stopped_) return true;
  return Go(error);
}

// Only the release that brings held_ to zero can resume, and a Stop made during the hold cancels
// that resume.
void GdbTarget::Release() {
  if (held_ == 0 || --held_ != 0 || !resume_owed_) return;
  resume_owed_ = false;
  if (stopped_) return;
  Request([] {}, nullptr);
}

bool GdbTargetMemory::Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) {
  GdbTarget::Error failed;
  // A successful ReadMemory with bytes left returns at least one, so the loop advances.
  for (uint32_t done = 0; done < len;) {
    uint32_t got = 0;
    if (!target_.ReadMemory(addr + done, len - done, out + done, &got, &failed)) {
      *error = failed.reason;
      return false;
    }
    done += got;
  }
  return true;
}

bool GdbTargetMemory::Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) {
  GdbTarget::Error failed;
  for (uint32_t done = 0; done < len;) {
    // WriteMemory refuses anything longer than kGdbMaxWrite.
    const uint32_t n = std::min(len - done, kGdbMaxWrite);
    if (!target_.WriteMemory(addr + done, data + done, n, &failed)) {
      *error = failed.reason;
      return false;
    }
    done += n;
  }
  return true;
}

bool GdbTargetMemory::Status(uint32_t* status, std::string* error) {
  GdbTarget::Error failed;
  if (target_.ReadPc(status, &failed)) return true;
  *error = failed.reason;
  return false;
}

// Acts only if a request was cut short with in_request_ still set, as when an exception other than
// LinkTimedOut leaves Request. A timeout here is swallowed.
void GdbTarget::LeaveConsole() {
  if (!in_request_) return;
  in_request_ = false;
  if (stopped_) return;
  try {
    ResumePSX(link_);
    ++commands_;
  } catch (const LinkTimedOut&) {
  }
}

}  // namespace memkite
