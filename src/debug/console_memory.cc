// SPDX-License-Identifier: MIT
#include "debug/console_memory.h"

#include <algorithm>

namespace memkite {

namespace {
// Carries out the debugger's reads, writes and status requests over the link. Each call turns the
// link's own resume off, sends its commands, puts the setting back and ends in Done, which resumes
// the console once and asks whether the link failed. Hold and Release stretch the halt over
// several calls by leaving resume at 0 until the outermost Release.
constexpr uint32_t kChunk = 320;  // one read or write command, as a page
}

bool LinkConsoleMemory::Done(std::string* error) {
  if (held_ == 0 && link_.resume() != 0) ResumePSX(link_);
  if (failed_ && failed_()) {
    *error = "the link failed: the console did not answer right";
    return false;
  }
  return true;
}

bool LinkConsoleMemory::Read(uint32_t addr, uint32_t len, uint8_t* out, std::string* error) {
  const int resume = link_.resume();
  link_.SetResume(0);
  for (uint32_t done = 0; done < len;) {
    // A length of 700 goes as 320, 320 and 60, each of which fits the command's 16-bit length.
    const uint32_t n = std::min(len - done, kChunk);
    GetRamArea(link_, static_cast<int32_t>(addr + done), static_cast<int16_t>(n), out + done);
    done += n;
  }
  // Put back before Done, which decides from it whether to resume.
  link_.SetResume(resume);
  return Done(error);
}

bool LinkConsoleMemory::Write(uint32_t addr, const uint8_t* data, uint32_t len, std::string* error) {
  const int resume = link_.resume();
  link_.SetResume(0);
  for (uint32_t done = 0; done < len;) {
    const uint32_t n = std::min(len - done, kChunk);
    SendRamArea(link_, static_cast<int32_t>(addr + done), static_cast<int16_t>(n), data + done);
    done += n;
  }
  link_.SetResume(resume);
  return Done(error);
}

bool LinkConsoleMemory::Status(uint32_t* status, std::string* error) {
  const int resume = link_.resume();
  link_.SetResume(0);
  *status = static_cast<uint32_t>(GetStatus(link_));
  link_.SetResume(resume);
  return Done(error);
}

void LinkConsoleMemory::Hold() {
  // Holds nest: only the first saves the setting, since an inner one would save the 0 set here.
  if (held_++ == 0) {
    resume_before_ = link_.resume();
    link_.SetResume(0);
  }
}

void LinkConsoleMemory::Release() {
  if (--held_ != 0) return;
  link_.SetResume(resume_before_);
  if (resume_before_ != 0) ResumePSX(link_);
}

}  // namespace memkite
