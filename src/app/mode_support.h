// SPDX-License-Identifier: MIT
// What every mode of the program shares: the link chosen from the
// environment, standard output's failures, messages on standard error.
#pragma once
#include <memory>
#include <string>

#include "app/link_choice.h"

namespace memkite {

// Standard output that did not take what was written (a full disk, a closed
// pipe): said on standard error; returns the status of a failed run, 1.
int ReportStdoutFailure(const char* what, int err);
// Writes `text` to standard output; the exit status.
int PrintPage(const std::string& text, const char* what);
// MEMKITE_LINK, MEMKITE_TRACE, MEMKITE_SIM_FAULTS and MEMKITE_TRACE_MAX.
LinkSettings SettingsFromEnvironment();
// The chosen link, or null with the message said and *status set.
std::unique_ptr<LinkChoice> ChooseLink(const LinkSettings& settings, int io_base,
                                       void (*say)(const std::string&), int* status);
// "memkite: TEXT" on standard error.
void SayOnStderr(const std::string& text);

// The link choice's wait hook for as long as the guard lives.
class WaitHookGuard {
 public:
  WaitHookGuard(LinkChoice& choice, WaitHook hook) : choice_(choice) {
    choice_.SetWaitHook(std::move(hook));
  }
  ~WaitHookGuard() { choice_.SetWaitHook(nullptr); }
  WaitHookGuard(const WaitHookGuard&) = delete;
  WaitHookGuard& operator=(const WaitHookGuard&) = delete;

 private:
  LinkChoice& choice_;
};

}  // namespace memkite
