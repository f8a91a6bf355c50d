// SPDX-License-Identifier: MIT
// The libraries' lines on stderr held back while the game opens a display, on POSIX systems.
#include "platform.h"

#include "platform_posix.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <csignal>
#include <cstdio>

constexpr std::size_t HELD_BYTES = 4096;      // bytes of the libraries' held lines kept
constexpr std::size_t HELD_LINE_CHARS = 200;  // characters of a held line given to the game

// stderr while the libraries' lines are held: where it was moved to, or -1 where none are held.
static volatile std::sig_atomic_t held_stderr = -1;
static int held_lines = -1;  // the file that takes the lines held

int HeldStderr()
{
   return held_stderr;
}

// A file in memory for the lines held (a temporary file where there is none); -1 where none can
// be had.
static int HeldLinesFile()
{
#ifdef __linux__
   int file = memfd_create("rudevadud-held-lines", MFD_CLOEXEC);
   if (file >= 0)
      return file;
#endif
   std::FILE *temporary = std::tmpfile();
   if (!temporary)
      return -1;
   int kept = fcntl(fileno(temporary), F_DUPFD_CLOEXEC, 0);
   std::fclose(temporary);
   return kept;
}

void HoldLibraryLines()
{
   if (held_stderr >= 0)
      return;
   std::fflush(stderr);
   int lines = HeldLinesFile();
   int saved = lines < 0 ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
   if (saved < 0 || dup2(lines, STDERR_FILENO) < 0) {
      if (saved >= 0)
         close(saved);
      if (lines >= 0)
         close(lines);
      return;
   }
   held_lines = lines;
   held_stderr = saved;
}

std::string TakeHeldLines(bool drop)
{
   if (held_stderr < 0)
      return "";
   std::fflush(stderr);
   dup2(held_stderr, STDERR_FILENO);
   close(held_stderr);
   held_stderr = -1;
   char text[HELD_BYTES];
   ssize_t length = pread(held_lines, text, sizeof text, 0);
   close(held_lines);
   held_lines = -1;
   if (length <= 0)
      return "";
   if (!drop) {
      ssize_t written = write(STDERR_FILENO, text, std::size_t(length));
      (void)written;  // nothing is left to do if even stderr is gone
   }
   // The first line, printable as it is: whatever a server sent in its refusal.
   std::string first;
   for (ssize_t i = 0; i < length && text[i] != '\n' && first.size() < HELD_LINE_CHARS; i++)
      first += text[i] >= ' ' && text[i] <= '~' ? text[i] : '?';
   return first;
}
