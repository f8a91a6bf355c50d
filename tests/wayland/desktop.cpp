// SPDX-License-Identifier: MIT
// What the Wayland desktops of the end-to-end tests share: their private folder, and waiting for
// the helper programs they start.
#include "desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>

Desktop::Desktop() : root_(MakePrivateFolder("rudevadud-desktop")) {}

Desktop::~Desktop()
{
   RemovePrivateFolder(root_);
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

std::string Desktop::Modes() const
{
   Display *display = XOpenDisplay(XDisplay().c_str());
   if (!display)
      return "";
   std::string modes;
   XRRScreenResources *screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
   for (int i = 0; screen && i < screen->ncrtc; i++) {
      XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, screen, screen->crtcs[i]);
      if (crtc && crtc->mode != None)
         modes += std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "+" +
                  std::to_string(crtc->x) + "+" + std::to_string(crtc->y) + " ";
      if (crtc)
         XRRFreeCrtcInfo(crtc);
   }
   if (screen)
      XRRFreeScreenResources(screen);
   XCloseDisplay(display);
   return modes;
}
