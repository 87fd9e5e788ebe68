// SPDX-License-Identifier: MIT
#include "platform/standard_fds.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace memkite {

bool OpenMissingStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor: this one, as the lower ones
    // are open by now.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd) {
      if (got >= 0) ::close(got);
      return false;
    }
  }
  return true;
}

}  // namespace memkite
