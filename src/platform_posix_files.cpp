// SPDX-License-Identifier: MIT
// Regular files on POSIX systems: a sound file opened without ever waiting on it.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE *OpenRegularFile(const char *path, std::size_t *size)
{
   // Looked at by name first, so that a device is never even opened; then opened without
   // waiting and looked at again, in case the name was changed in between.
   struct stat st;
   if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
      return nullptr;
   int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
   if (fd < 0)
      return nullptr;
   int flags = fcntl(fd, F_GETFL);
   std::FILE *file = nullptr;
   if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags != -1 &&
       fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
      file = fdopen(fd, "rb");
   if (!file) {
      close(fd);
      return nullptr;
   }
   *size = std::size_t(st.st_size);
   return file;
}
