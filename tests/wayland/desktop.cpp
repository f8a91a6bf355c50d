// SPDX-License-Identifier: MIT
// What the Wayland desktops of the end-to-end tests share: their private folder, and waiting for
// the helper programs they start.
#include "desktop.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

Desktop::Desktop()
{
   char name[] = "/tmp/rudevadud-desktop-XXXXXX";
   if (!mkdtemp(name))
      throw std::runtime_error("cannot make the desktop's folder");
   root_ = name;
}

Desktop::~Desktop()
{
   std::string remove = "rm -rf '" + root_ + "'";
   if (std::getenv("RUDEVADUD_KEEP_RIG") == nullptr && std::system(remove.c_str()) != 0)
      std::fprintf(stderr, "cannot remove %s\n", root_.c_str());
}

bool Desktop::Finished(pid_t pid, double seconds)
{
   double end = Rig::Now() + seconds;
   int status = -1;
   while (waitpid(pid, &status, WNOHANG) != pid) {
      if (Rig::Now() > end) {
         kill(-pid, SIGKILL);
         waitpid(pid, &status, 0);
         return false;
      }
      Rig::Sleep(0.01);
   }
   return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Shot Desktop::Screen() const
{
   last_ = Shoot();
   return last_;
}
