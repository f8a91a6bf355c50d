// SPDX-License-Identifier: MIT
// The X11 screen guard: no shared memory the server refuses, the window mapped again.
#include "platform.h"

#include <allegro.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform_posix.h"
#include "platform_x11.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xalleg.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

constexpr int MAP_RETRY_MS = 1000;  // ms the library waits for its window's map before it is redone
constexpr std::size_t PROBE_BYTES = 4096;  // bytes of the shared memory offered to the X server

static Watch map_watch;  // maps the game's window again while the library waits for its map
static int map_width = 0, map_height = 0;  // px, the picture's size, the window's for its map

// Whether the X server refuses the game's shared memory (MIT-SHM): it runs in another IPC
// namespace than the game, as a container's or a sandbox's that shares only the X socket does.
// Asked on the library's connection, the library held: the refusal goes to the reply, not to
// the game's error handler.
static bool SharedMemoryRefused(Display *display)
{
   xcb_connection_t *connection = XGetXCBConnection(display);
   const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
   if (!shm || !shm->present)
      return false;
   int id = shmget(IPC_PRIVATE, PROBE_BYTES, IPC_CREAT | 0600);
   if (id == -1)
      return false;  // the library's own segment fails the same way, and it draws without
   xcb_shm_seg_t segment = xcb_generate_id(connection);
   xcb_generic_error_t *error =
      xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 1));
   if (!error) {
      xcb_shm_detach(connection, segment);
      xcb_flush(connection);
   }
   shmctl(id, IPC_RMID, nullptr);
   std::free(error);
   return error != nullptr;
}

static std::string hidden_display;  // DISPLAY's value, taken away while the screen opens
static bool display_hidden = false;  // whether DISPLAY is taken away

// Whether the library has given its window the fixed size hints (the picture's size) it sets just
// before it maps the window and waits for the map.
static bool HintedForTheMap(Display *display)
{
   XSizeHints hints{};
   long given = 0;
   return XGetWMNormalHints(display, _xwin.wm_window, &hints, &given) &&
          (hints.flags & PMaxSize) && hints.max_width == map_width &&
          hints.max_height == map_height;
}

// While the library waits for the map of its window, sizes and maps it again every so often: a
// window manager that died holding the requests leaves it unmapped, and the library waiting for
// ever. Only once the library has hinted the window for its map, so that a map of ours never
// comes before the library's own. Xlib is the library's, set up for threads.
static void *MapAgainWhileWaited(void *)
{
   while (WatchOn(map_watch, MAP_RETRY_MS)) {
      XWindowAttributes window;
      if (XGetWindowAttributes(_xwin.display, _xwin.wm_window, &window) &&
          window.map_state == IsUnmapped && HintedForTheMap(_xwin.display)) {
         XResizeWindow(_xwin.display, _xwin.wm_window, unsigned(map_width), unsigned(map_height));
         XMapWindow(_xwin.display, _xwin.wm_window);
         XFlush(_xwin.display);
      }
   }
   return nullptr;
}

void GuardScreenOpening(bool window, int width, int height)
{
   if (!_xwin.display)
      return;
   XLOCK();
   bool refused = SharedMemoryRefused(_xwin.display);
   XUNLOCK();
   // The library draws through shared memory only on a display it takes as local by the name
   // DISPLAY gives; without one it draws over the connection.
   const char *name = std::getenv("DISPLAY");
   if (refused && name) {
      hidden_display = name;
      display_hidden = true;
      unsetenv("DISPLAY");
   }
   map_width = width;
   map_height = height;
   if (window && _xwin.wm_window != None)
      map_watch.running = StartQuietThread(MapAgainWhileWaited, nullptr, false, &map_watch.thread);
}

void EndScreenGuard()
{
   EndWatch(map_watch);
   if (display_hidden)
      setenv("DISPLAY", hidden_display.c_str(), 1);
   display_hidden = false;
}
