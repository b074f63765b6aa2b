#include "console/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qirva {

void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd)
      close(got);
  }
}

}  // namespace qirva
