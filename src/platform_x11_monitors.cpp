// SPDX-License-Identifier: MIT
// The X11 monitors: which one shows the most of a rectangle, and where a window stands on them.
#include "platform_x11.h"

#include <X11/extensions/Xinerama.h>

#include <algorithm>

// Where two rectangles overlap; empty (no width or no height) where they do not.
Area Overlap(const Area &a, const Area &b)
{
   int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
   int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
   return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

// The monitor that shows the most of a rectangle of the screen: the head that Xinerama tells
// (the X server's own heads, or RandR's monitors through it) with the largest part of it, else
// the whole screen.
Area MonitorArea(Display *display, const Area &on)
{
   int screen = DefaultScreen(display);
   Area best = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
   int event, error, count = 0;
   XineramaScreenInfo *heads = nullptr;
   if (XineramaQueryExtension(display, &event, &error) && XineramaIsActive(display))
      heads = XineramaQueryScreens(display, &count);
   long most = -1;
   for (int i = 0; heads && i < count; i++) {
      Area head = {heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height};
      Area shown = Overlap(head, on);
      if (long(shown.w) * shown.h > most) {
         most = long(shown.w) * shown.h;
         best = head;
      }
   }
   if (heads)
      XFree(heads);
   return best;
}

// A window of this size where it stands on its screen (its top-left corner in the root's
// coordinates, through any frame around it).
Area OnScreen(Display *display, Window window, int width, int height)
{
   Window child;
   int x = 0, y = 0;
   XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
   return {x, y, width, height};
}
