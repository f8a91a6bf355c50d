// SPDX-License-Identifier: MIT
// What the X11 platform files share: the display's kind, areas, watches, the scaler's state.
#pragma once

#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// Whether the display is a Wayland compositor's Xwayland. Since Xwayland 23.1 it has an extension
// of its own; before that (Debian 12 has 22.1) only its RandR outputs' names tell: "XWAYLAND0"...
bool IsXwayland(Display *display);

// A rectangle on the screen, or in a window.
struct Area {
   int x = 0, y = 0;  // px, the top-left corner
   int w = 0, h = 0;  // px, the size
};

// The monitor that shows the most of a rectangle of the screen: the head that Xinerama tells
// (the X server's own heads, or RandR's monitors through it) with the largest part of it, else
// the whole screen.
Area MonitorArea(Display *display, const Area &on);

// A window of this size where it stands on its screen (its top-left corner in the root's
// coordinates, through any frame around it).
Area OnScreen(Display *display, Window window, int width, int height);

// Whether the picture is drawn scaled into the window (FillMonitor found XRender).
bool ScalerDraws();

// Asks the window manager for full screen (EWMH), on the game's managed window; without a running
// window manager that offers it, the game fills the screen. The library held.
void AskFullScreen(Display *display);

// A thread of the game's that takes no signal: they are for the game's own thread.
template <class Work>
static std::thread StartQuietThread(Work work)
{
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   std::thread thread;
   try {
      thread = std::thread(work);
   } catch (const std::system_error &) {
      // no thread to be had: the game goes on without what it would do
   }
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   return thread;
}

// A thread that does something every so often until it is told to stop.
struct Watch {
   std::thread thread;           // the thread, not joinable where none runs
   std::mutex lock;              // guards `stop`
   std::condition_variable end;  // signalled when `stop` is set
   bool stop = false;            // the thread is to end
};

extern Watch wm_watch;  // looks at the window manager after full screen was asked of it

// Waits the given time on a watch; whether it is to go on (not told to stop meanwhile).
bool WatchOn(Watch &watch, int ms);

// Tells a watch's thread to stop and waits for it.
void EndWatch(Watch &watch);
