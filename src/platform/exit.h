// SPDX-License-Identifier: MIT
// Ending the process from any depth through one path.
#pragma once

namespace memkite {

// Thrown to end the program with `status`. main catches it, restores the
// terminal and returns the status; tests catch it to see how the program ended.
struct ExitRequest {
  int status;
};

[[noreturn]] inline void ExitProgram(int status) { throw ExitRequest{status}; }

}  // namespace memkite
