// SPDX-License-Identifier: MIT
// The X11 frames' hand-over: each frame sent at once, the next drawn once the last is taken.
#include "platform.h"

#include <allegro.h>

#include "platform_x11.h"

#include <X11/extensions/XShm.h>
#include <xalleg.h>

static unsigned long frame_request = 0;  // Xlib's number of the request that shows the image taken
static bool reading_keys = false;        // the game's own thread runs the library's input handler

// Whether what the X server has sent so far (a reply, an event, a put's completion) shows that it
// has handled the last frame's copy, and so has taken its image.
static bool FrameTaken(Display *display)
{
   return long(LastKnownRequestProcessed(display) - frame_request) >= 0;
}

// Whether the library's input handler has anything to do: events from the X server, or the last
// frame's image not known taken. What the server has sent is read without waiting; the puts'
// completions, which only told that the image was taken, are dropped. The library held.
static bool InputWaiting(Display *display)
{
   XEventsQueued(display, QueuedAfterReading);
   static const int completion = _xwin.use_shm ? XShmGetEventBase(display) + ShmCompletion : -1;
   XEvent event;
   while (completion >= 0 && XQLength(display) > 0 &&
          XCheckTypedEvent(display, completion, &event)) {
   }
   return XQLength(display) > 0 || !FrameTaken(display);
}

void HandleTickInput()
{
   Display *display = _xwin.display;
   if (display && !reading_keys && !InputWaiting(display)) {
      XFlush(display);
      return;
   }
   _xwin_private_handle_input();
}

void ReadKeyEvents()
{
   XLOCK();
   Display *display = _xwin.display;
   bool handle = display && InputWaiting(display);
   // The library's own input handler, which its background thread runs every 10 ms, here on the
   // game's thread under the same lock: it waits until the X server has handled everything sent
   // (the last frame's image taken before the next is drawn into it), then turns the events into
   // key[]. Its wait is a round trip, so it runs only where there are events or the image may
   // not be taken yet.
   reading_keys = true;
   if (handle)
      _xwin_handle_input();
   reading_keys = false;
   XUNLOCK();
}

void SendFrame()
{
   XLOCK();
   if (_xwin.display) {
      XFlush(_xwin.display);
      frame_request = FrameSent();
   }
   XUNLOCK();
}
