// SPDX-License-Identifier: MIT
// cage, the wlroots kiosk compositor, in a window of a private Xvfb, for the end-to-end tests.
#include <X11/Xlib.h>

#include <stdexcept>

#include "desktop.h"

constexpr double RESIZE_HANG_S = 30;  // s, for cage's output to take its window's new size

Cage::Cage() : monitor_(W, H, root_)
{
   // Its one application tells the session and waits; cage ends with it, and shows any window
   // that opens meanwhile (the game's) full screen.
   Start("cage",
         {"cage", "--", "sh", "-c",
          "echo \"$DISPLAY $WAYLAND_DISPLAY\" >" + SessionFile() + ".new && mv " + SessionFile() +
             ".new " + SessionFile() + " && exec sleep 100000"},
         {"WLR_BACKENDS=x11", "WLR_X11_OUTPUTS=1", "DISPLAY=" + monitor_.Name()});
   // Its output is a 1024 x 768 window, the monitor's one window (untitled), which follows the
   // size that window is given: the monitor's, as a window manager would give it.
   Display *display = monitor_.Connection();
   Window root = DefaultRootWindow(display), parent = None, *windows = nullptr;
   unsigned int count = 0;
   if (!XQueryTree(display, root, &root, &parent, &windows, &count) || count != 1)
      throw std::runtime_error("cage has not one window on its monitor");
   XResizeWindow(display, windows[0], W, H);
   XFree(windows);
   XSync(display, False);
   const std::string size = std::to_string(W) + "x" + std::to_string(H) + "+0+0 ";
   for (double end = Rig::Now() + RESIZE_HANG_S; Modes() != size; Rig::Sleep(0.05))
      if (Rig::Now() > end)
         throw std::runtime_error("cage's output did not take the monitor's size");
}

void Cage::Key(int code, bool down)
{
   PressOnMonitor(monitor_, code, down);
}
