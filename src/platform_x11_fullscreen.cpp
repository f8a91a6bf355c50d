// SPDX-License-Identifier: MIT
// The X11 full screen: the EWMH request, the live window-manager check and the bare path.
#include "platform.h"

#include <allegro.h>

#include "platform_posix.h"
#include "platform_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xalleg.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

constexpr int WM_CHECK_MS = 1000;   // ms between two looks at the window manager after full screen
constexpr int WM_CHECKS = 5;        // looks at the window manager after asking it for full screen

static Area picture;     // px, the picture's size (w, h), as AskFullScreen was given it
static Watch wm_watch;   // looks at the window manager after full screen was asked of it

bool HoldsAtom(Display *display, Window window, Atom list, Atom wanted)
{
   Atom type;
   int format;
   unsigned long count, left;
   unsigned char *data = nullptr;
   bool found = false;
   if (XGetWindowProperty(display, window, list, 0, 1024, False, XA_ATOM, &type, &format, &count,
                          &left, &data) == Success &&
       data && type == XA_ATOM && format == 32) {
      const Atom *atoms = reinterpret_cast<const Atom *>(data);
      found = std::find(atoms, atoms + count, wanted) != atoms + count;
   }
   if (data)
      XFree(data);
   return found;
}

// The least size the window manager may give the game's window: the picture's, or its monitor
// where that is smaller, which full screen then fills rather than overflows.
static Area LeastSize(Display *display)
{
   Area monitor = MonitorArea(display, OnScreen(display, _xwin.wm_window, picture.w, picture.h));
   return {0, 0, std::min(picture.w, monitor.w), std::min(picture.h, monitor.h)};
}

Window WindowProperty(Display *display, Window of, Atom name)
{
   xcb_connection_t *connection = XGetXCBConnection(display);
   xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, xcb_window_t(of), xcb_atom_t(name), XCB_ATOM_WINDOW, 0, 1);
   xcb_generic_error_t *error = nullptr;
   xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, &error);
   Window found = None;
   if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
       xcb_get_property_value_length(reply) >= 4)
      found = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
   std::free(reply);
   std::free(error);
   return found;
}

// Whether a window manager runs (EWMH): the window the root names as its check window exists and
// names itself. One killed leaves its list of what it offers on the root, and nobody to answer.
static bool WindowManagerLives(Display *display)
{
   Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
   Window named = WindowProperty(display, DefaultRootWindow(display), check);
   return named != None && WindowProperty(display, named, check) == named;
}

// Fills the screen without a window manager: the window sized to the screen and given the focus,
// so that keys reach it wherever the pointer is. Without the scaler the picture stands unscaled
// in the middle.
static void FillScreenBare(Display *display)
{
   int screen = DefaultScreen(display);
   int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
   XMoveResizeWindow(display, _xwin.wm_window, 0, 0, unsigned(width), unsigned(height));
   if (!ScalerDraws())
      XMoveWindow(display, _xwin.window, std::max(0, (width - picture.w) / 2),
                  std::max(0, (height - picture.h) / 2));
   // Checked, so that a window not viewable yet (BadMatch) is no reason to end the game.
   std::free(xcb_request_check(XGetXCBConnection(display),
                               xcb_set_input_focus_checked(XGetXCBConnection(display),
                                                           XCB_INPUT_FOCUS_POINTER_ROOT,
                                                           xcb_window_t(_xwin.wm_window),
                                                           XCB_CURRENT_TIME)));
   XFlush(display);
}

// Waits the given time on a watch; whether it is to go on (not told to stop meanwhile).
bool WatchOn(Watch &watch, int ms)
{
   std::unique_lock<std::mutex> held(watch.lock);
   return !watch.end.wait_for(held, std::chrono::milliseconds(ms), [&] { return watch.stop; });
}

// Tells a watch's thread to stop and waits for it.
void EndWatch(Watch &watch)
{
   {
      std::lock_guard<std::mutex> held(watch.lock);
      watch.stop = true;
      watch.end.notify_all();
   }
   if (watch.running)
      pthread_join(watch.thread, nullptr);
   watch.running = false;
   watch.stop = false;
}

void EndWindowManagerWatch()
{
   EndWatch(wm_watch);
}

// The window manager's watch: every so often, a few times, looks whether it still runs, and fills
// the screen itself once it is gone. Xlib is the library's, set up for threads.
static void *LookAtWindowManager(void *)
{
   for (int i = 0; i < WM_CHECKS && WatchOn(wm_watch, WM_CHECK_MS); i++) {
      XLOCK();
      bool gone = !WindowManagerLives(_xwin.display);
      if (gone)
         FillScreenBare(_xwin.display);
      XUNLOCK();
      if (gone)
         break;
   }
   return nullptr;
}

// For a few seconds after the full-screen request, looks whether the window manager that was
// asked still runs; one that died before it answered leaves the window unsized and unfocused,
// so the game then fills the screen itself.
static void WatchWindowManager()
{
   wm_watch.running = StartQuietThread(LookAtWindowManager, nullptr, false, &wm_watch.thread);
}

void RequestFullScreen(Display *display, Window window)
{
   XEvent event{};
   event.xclient.type = ClientMessage;
   event.xclient.window = window;
   event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
   event.xclient.format = 32;
   event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
   event.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
   event.xclient.data.l[3] = 1;  // asked by an application
   XSendEvent(display, DefaultRootWindow(display), False,
              SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Asks the window manager for full screen (EWMH), on the game's managed window, so that the
// compositor itself gives it the keyboard: never an override-redirect window or a grab. Without a
// running window manager that offers it (a bare X server, one killed), the game fills the screen.
void AskFullScreen(Display *display, int width, int height)
{
   picture = {0, 0, width, height};
   // A window that cannot be resized is refused full screen (mutter): the library's fixed size
   // becomes a least size.
   XSizeHints *hints = XAllocSizeHints();
   if (hints) {
      Area least = LeastSize(display);
      hints->flags = PMinSize;
      hints->min_width = least.w;
      hints->min_height = least.h;
      XSetWMNormalHints(display, _xwin.wm_window, hints);
      XFree(hints);
   }
   Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
   if (WindowManagerLives(display) &&
       HoldsAtom(display, DefaultRootWindow(display),
                 XInternAtom(display, "_NET_SUPPORTED", False), full)) {
      RequestFullScreen(display, _xwin.wm_window);
      WatchWindowManager();
   } else {
      FillScreenBare(display);
   }
}
