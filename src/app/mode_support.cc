// SPDX-License-Identifier: MIT
#include "app/mode_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace memkite {

int ReportStdoutFailure(const char* what, int err) {
  std::fprintf(stderr, "memkite: cannot write %s to standard output: %s\n", what,
               std::strerror(err));
  return 1;
}

int PrintPage(const std::string& text, const char* what) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return ReportStdoutFailure(what, errno);
  return 0;
}

LinkSettings SettingsFromEnvironment() {
  LinkSettings settings;
  settings.link = std::getenv("MEMKITE_LINK");
  settings.trace = std::getenv("MEMKITE_TRACE");
  settings.faults = std::getenv("MEMKITE_SIM_FAULTS");
  settings.trace_max = std::getenv("MEMKITE_TRACE_MAX");
  return settings;
}

std::unique_ptr<LinkChoice> ChooseLink(const LinkSettings& settings, int io_base,
                                       void (*say)(const std::string&), int* status) {
  std::string error;
  std::unique_ptr<LinkChoice> choice = LinkChoice::Make(settings, io_base, &error, status);
  if (!choice) {
    say(error);
    return nullptr;
  }
  if (!choice->warning().empty()) say(choice->warning());
  return choice;
}

void SayOnStderr(const std::string& text) { std::fprintf(stderr, "memkite: %s\n", text.c_str()); }

}  // namespace memkite
