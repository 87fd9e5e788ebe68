// SPDX-License-Identifier: MIT
// The three standard file descriptors, before the program opens anything.
#pragma once

namespace memkite {

// Opens /dev/null on each of fds 0, 1 and 2 that is closed, so that no file
// the program opens later (the trace, /dev/tty) takes the place of standard
// output and receives the link messages and the farewell. Returns true when
// all three are open afterwards.
bool OpenMissingStandardFds();

}  // namespace memkite
