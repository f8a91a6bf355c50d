// SPDX-License-Identifier: MIT
// The X11 frames' hand-over: each frame sent at once, the next drawn once the last is taken.
#include "platform.h"

#include <allegro.h>

#include "platform_x11.h"

#include <X11/extensions/XShm.h>
#include <xalleg.h>

static unsigned long frame_request = 0;  // Xlib's number of the last frame's last request

// Whether what the X server has sent so far (a reply, an event, the scaled copy's completion)
// shows that it has handled the last frame's copy, and so has taken its image.
static bool FrameTaken(Display *display)
{
   return long(LastKnownRequestProcessed(display) - frame_request) >= 0;
}

void ReadKeyEvents()
{
   XLOCK();
   Display *display = _xwin.display;
   bool handle = false;
   if (display) {
      // What the X server has sent, read without waiting; the scaled copy's completions only
      // told that it was taken.
      XEventsQueued(display, QueuedAfterReading);
      static const int completion = _xwin.use_shm ? XShmGetEventBase(display) + ShmCompletion : -1;
      XEvent event;
      while (completion >= 0 && XQLength(display) > 0 &&
             XCheckTypedEvent(display, completion, &event)) {
      }
      handle = XQLength(display) > 0 || !FrameTaken(display);
   }
   // The library's own input handler, which its background thread runs every 10 ms, here on the
   // game's thread under the same lock: it waits until the X server has handled everything sent
   // (the last frame's image taken before the next is drawn into it), then turns the events into
   // key[]. Its wait is a round trip, so it runs only where there are events or the image may
   // not be taken yet.
   if (handle)
      _xwin_handle_input();
   XUNLOCK();
}

void SendFrame()
{
   XLOCK();
   if (_xwin.display) {
      XFlush(_xwin.display);
      frame_request = NextRequest(_xwin.display) - 1;
   }
   XUNLOCK();
}
