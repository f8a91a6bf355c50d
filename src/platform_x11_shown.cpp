// SPDX-License-Identifier: MIT
// The game's window on GNOME's Xwayland: seen painted by the frame timings, else mapped anew.
//
// Mutter 43 pairs an X window with its Wayland surface by a bare object number, which another
// client's new surface can take: the window is then managed, focused and full screen, yet never
// drawn, and the keyboard goes nowhere. Nothing on the X side differs but this: with the extended
// frame sync (_NET_WM_SYNC_REQUEST), mutter answers each frame with _NET_WM_FRAME_TIMINGS, which
// carries the frame's presentation time only where the compositor painted the window; a window
// without a surface gets its timings from a timeout, with no presentation time. Withdrawing the
// window and mapping it again gives it a new frame window, and so a new surface.
#include <allegro.h>

#include "platform_x11_shown.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>
#include <xalleg.h>

#include <chrono>
#include <cstdint>
#include <cstring>

constexpr int LOOK_MS = 1000;           // ms of frames weighed at each look
constexpr int SEEN_TIMINGS = 15;        // frames' timings a look needs to find the window painted
constexpr int SEEN_PERCENT = 90;        // % of them at least with a presentation time
constexpr int UNSEEN_FRAMES = 8;        // frames drawn in a look that finds it never painted
constexpr int UNSEEN_PERCENT = 25;      // % of their timings at most with a presentation time
constexpr int SEEN_LOOKS = 2;           // looks in a row finding it painted: shown
constexpr int UNSEEN_LOOKS = 2;         // looks in a row finding it never painted: mapped again
constexpr int MAX_MAPS = 8;             // times the window is withdrawn and mapped again at most
constexpr int WITHDRAW_WAIT_MS = 5000;  // ms for the window manager to let the window go
constexpr int WATCH_MS = 30000;         // ms after the first frame that the window is looked at

using Clock = std::chrono::steady_clock;

// Where the watch stands.
enum class Phase {
   OFF,          // not watched: another desktop, or ended
   LOOKING,      // frames are weighed
   WITHDRAWING,  // withdrawn, waiting for the window manager to let it go
   DONE,         // seen painted, or given up on: frames still take part in the sync
};

// The watch of the game's window; used under the library's lock only.
struct Shown {
   Phase phase = Phase::OFF;                    // where the watch stands
   Display *display = nullptr;                  // the library's connection, the window's maker
   Window window = None;                        // the game's managed window
   XSyncCounter counter = None;                 // the extended frame counter: odd while drawing
   int64_t value = 0;                           // the counter's last even value
   Atom protocols = None, sync_request = None;  // WM_PROTOCOLS and _NET_WM_SYNC_REQUEST
   Atom drawn = None, timings = None;           // _NET_WM_FRAME_DRAWN and _NET_WM_FRAME_TIMINGS
   bool framed = false;                         // a frame has been drawn since the start
   Clock::time_point first;                     // the first frame's end
   Clock::time_point since;                     // the start of the look, or of the withdrawal
   int frames = 0;                              // frames drawn since the look's start
   int weighed = 0;                             // frame timings had since the look's start
   int painted = 0;                             // of them, those with a presentation time
   int seen = 0;                                // looks in a row that found it painted
   int unseen = 0;                              // looks in a row that found it never painted
   int maps = 0;                                // times the window was mapped again
   void (*previous)() = nullptr;                // the input handler that was in place
};

static Shown shown;

// Milliseconds from a moment to now.
static long MsSince(Clock::time_point then)
{
   return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// Sets the frame counter to a value.
static void SetCounter(int64_t value)
{
   XSyncValue v;
   XSyncIntsToValue(&v, unsigned(uint64_t(value) & 0xffffffffu), int(value >> 32));
   XSyncSetCounter(shown.display, shown.counter, v);
}

// Whether an event is one of the frame sync's messages to the game's window. The library takes
// every client message whose first number is WM_DELETE_WINDOW's atom for the close button (whose
// callback the game leaves unset), and a frame's message carries the counter's value there: none
// of them reach it.
static Bool IsSyncMessage(Display *, XEvent *event, XPointer)
{
   if (event->type != ClientMessage || event->xclient.window != shown.window)
      return False;
   Atom type = event->xclient.message_type;
   return type == shown.drawn || type == shown.timings ||
          (type == shown.protocols && Atom(event->xclient.data.l[0]) == shown.sync_request);
}

// Takes one message of the frame sync: a frame's timings weighed, a request for the counter's
// next value kept for the next frame (an even value, as the extended sync has them).
static void TakeSyncMessage(const XEvent &event)
{
   const long *l = event.xclient.data.l;
   if (event.xclient.message_type == shown.timings) {
      shown.weighed++;
      if (l[2] != 0)
         shown.painted++;
   } else if (event.xclient.message_type == shown.protocols) {
      int64_t asked = int64_t((uint64_t(uint32_t(l[3])) << 32) | uint32_t(l[2]));
      asked += asked % 2;
      if (asked > shown.value)
         shown.value = asked;
   }
}

// Ends one look at the frames weighed: the window shown after looks in a row that found almost
// all of its frames painted; withdrawn after looks in a row that found almost none of the frames
// drawn painted while it had the focus (a window just mapped has a few painted before it goes
// astray; one that mutter never gives a window actor gets no timings at all, nor, at times, the
// focus). A look with too few frames, or between the two, decides nothing. A window mapped again
// is kept full screen.
static void EndLook()
{
   int frames = shown.frames, weighed = shown.weighed, painted = shown.painted;
   shown.frames = shown.weighed = shown.painted = 0;
   shown.since = Clock::now();
   if (shown.maps > 0)
      KeepFullScreen(shown.display, shown.window);
   bool seen = weighed >= SEEN_TIMINGS && painted * 100 >= weighed * SEEN_PERCENT;
   bool unseen = frames >= UNSEEN_FRAMES && painted * 100 <= weighed * UNSEEN_PERCENT &&
                 (weighed == 0 || Focused(shown.display, shown.window));
   shown.seen = seen ? shown.seen + 1 : 0;
   shown.unseen = unseen ? shown.unseen + 1 : 0;
   if (shown.seen >= SEEN_LOOKS) {
      shown.phase = Phase::DONE;
      return;
   }
   if (shown.unseen < UNSEEN_LOOKS)
      return;
   if (shown.maps >= MAX_MAPS) {
      shown.phase = Phase::DONE;
      return;
   }
   shown.maps++;
   shown.unseen = 0;
   XWithdrawWindow(shown.display, shown.window, DefaultScreen(shown.display));
   XFlush(shown.display);
   shown.phase = Phase::WITHDRAWING;
}

// Moves the watch on: a look ended, a withdrawn window mapped again, the watch's time up.
static void MoveOn()
{
   if (!shown.framed || shown.phase == Phase::DONE)
      return;
   if (MsSince(shown.first) > WATCH_MS) {
      shown.phase = Phase::DONE;
   } else if (shown.phase == Phase::WITHDRAWING) {
      if (LetGo(shown.display, shown.window) || MsSince(shown.since) > WITHDRAW_WAIT_MS) {
         MapAgain(shown.display, shown.window);
         shown.phase = Phase::LOOKING;
         shown.since = Clock::now();
         shown.frames = shown.weighed = shown.painted = 0;
         shown.seen = shown.unseen = 0;
      }
   } else if (MsSince(shown.since) >= LOOK_MS) {
      EndLook();
   }
}

// The library's input handling, with the frame sync's messages taken out first and the watch
// moved on: run by the library's background thread and the game's, under the library's lock.
static void HandleInputWatched()
{
   if (shown.phase != Phase::OFF) {
      XEvent event;
      while (XCheckIfEvent(shown.display, &event, IsSyncMessage, nullptr))
         TakeSyncMessage(event);
      MoveOn();
   }
   if (shown.previous)
      shown.previous();
   else
      _xwin_private_handle_input();
}

void WatchShown(Display *display, Window window, bool xwayland)
{
   // Xwayland 23.1 and later have an extension of their own, and pair a window with its surface
   // by a serial where the compositor offers it (mutter 44 and later): only older ones are
   // watched, whose mutter sends every frame's timings.
   int opcode, event, error, major, minor;
   if (shown.phase != Phase::OFF || !xwayland ||
       XQueryExtension(display, "XWAYLAND", &opcode, &event, &error) || !MutterManages(display) ||
       !XSyncQueryExtension(display, &event, &error) || !XSyncInitialize(display, &major, &minor))
      return;
   shown = Shown();
   shown.display = display;
   shown.window = window;
   shown.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
   shown.sync_request = XInternAtom(display, "_NET_WM_SYNC_REQUEST", False);
   shown.drawn = XInternAtom(display, "_NET_WM_FRAME_DRAWN", False);
   shown.timings = XInternAtom(display, "_NET_WM_FRAME_TIMINGS", False);
   // The messages are taken before the window manager can send any.
   shown.previous = _xwin_input_handler;
   _xwin_input_handler = HandleInputWatched;
   shown.phase = Phase::LOOKING;
   // Two counters: the basic one, which stays, and the extended one that frames move.
   XSyncValue zero;
   XSyncIntToValue(&zero, 0);
   XSyncCounter basic = XSyncCreateCounter(display, zero);
   shown.counter = XSyncCreateCounter(display, zero);
   long counters[2] = {long(basic), long(shown.counter)};
   XChangeProperty(display, window, XInternAtom(display, "_NET_WM_SYNC_REQUEST_COUNTER", False),
                   XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(counters),
                   2);
   Atom *had = nullptr;
   int count = 0;
   if (!XGetWMProtocols(display, window, &had, &count))
      count = 0;
   Atom wanted[16];
   int n = 0;
   for (int i = 0; i < count && n < 15; i++)
      if (had[i] != shown.sync_request)
         wanted[n++] = had[i];
   wanted[n++] = shown.sync_request;
   if (had)
      XFree(had);
   XSetWMProtocols(display, window, wanted, n);
   XFlush(display);
}

void ShownFrameBegins()
{
   if (shown.phase != Phase::OFF)
      SetCounter(shown.value + 1);
}

bool ShownLooking()
{
   return shown.phase == Phase::LOOKING || shown.phase == Phase::WITHDRAWING;
}

void ShownFrameEnds()
{
   if (shown.phase == Phase::OFF)
      return;
   shown.value += 2;
   SetCounter(shown.value);
   shown.frames++;
   if (!shown.framed) {
      shown.framed = true;
      shown.first = shown.since = Clock::now();
   }
}

void EndShownWatch()
{
   if (shown.phase == Phase::OFF)
      return;
   // No counter, no more messages: none can reach the library's handling once it is back.
   XSyncDestroyCounter(shown.display, shown.counter);
   _xwin_input_handler = shown.previous;
   shown = Shown();
}
