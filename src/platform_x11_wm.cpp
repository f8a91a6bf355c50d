// SPDX-License-Identifier: MIT
// The window manager's side of the watch on GNOME: who it is, and the game's window withdrawn and
// mapped again in full screen.
#include <allegro.h>

#include "platform_x11.h"
#include "platform_x11_shown.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <xalleg.h>

#include <cstring>

// The window manager's name, as its check window gives it (_NET_SUPPORTING_WM_CHECK), into
// `name`; empty where there is none.
static void WindowManagerName(Display *display, char *name, std::size_t size)
{
   // Set first, so that a failed lookup leaves an empty string, in which MutterManages finds
   // neither name.
   name[0] = '\0';
   Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
   Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
   Window named = WindowProperty(display, DefaultRootWindow(display), check);
   Atom type;
   int format;
   unsigned long count, left;
   unsigned char *data = nullptr;
   if (named != None &&
       XGetWindowProperty(display, named, XInternAtom(display, "_NET_WM_NAME", False), 0, 64,
                          False, utf8, &type, &format, &count, &left, &data) == Success &&
       data && type == utf8 && format == 8) {
      // One byte is kept for the terminator: with the caller's 128, a name of 200 bytes is cut to
      // 127.
      std::size_t n = count < size - 1 ? count : size - 1;
      std::memcpy(name, data, n);
      name[n] = '\0';
   }
   // Freed outside the checks, since Xlib can also hand back data for a property of another type
   // or format.
   if (data)
      XFree(data);
}

bool MutterManages(Display *display)
{
   char name[128];
   WindowManagerName(display, name, sizeof name);
   return std::strstr(name, "GNOME Shell") || std::strstr(name, "Mutter");
}

bool Focused(Display *display, Window window)
{
   Window focus;
   int revert;
   XGetInputFocus(display, &focus, &revert);
   // The focus may be on the managed window or on the library's drawing window; None and
   // PointerRoot, which stand for no particular window, match neither.
   return focus == window || focus == _xwin.window;
}

bool LetGo(Display *display, Window window)
{
   Atom wm_state = XInternAtom(display, "WM_STATE", False);
   Atom type;
   int format;
   unsigned long count, left;
   unsigned char *data = nullptr;
   // Stays true where WM_STATE is missing or can't be read, so a removed property counts as let
   // go.
   bool gone = true;
   if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format,
                          &count, &left, &data) == Success &&
       data && format == 32 && count >= 1)
      gone = reinterpret_cast<long *>(data)[0] == WithdrawnState;
   if (data)
      XFree(data);
   return gone;
}

void KeepFullScreen(Display *display, Window window)
{
   Atom state = XInternAtom(display, "_NET_WM_STATE", False);
   // Asked only while WM_STATE shows the window managed and the full-screen atom is absent, so
   // repeated looks send nothing more once it is set.
   if (!LetGo(display, window) &&
       !HoldsAtom(display, window, state, XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)))
      RequestFullScreen(display, window);
}

void MapAgain(Display *display, Window window)
{
   Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
   // Written before the map, as a window manager reads the initial state from this property when
   // the window maps; replacing leaves full screen as the only state.
   XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                   PropModeReplace, reinterpret_cast<unsigned char *>(&full), 1);
   XMapWindow(display, window);
   XFlush(display);
}
