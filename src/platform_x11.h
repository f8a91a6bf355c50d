// SPDX-License-Identifier: MIT
// What the X11 platform files share: the display's kind, areas, watches, the scaler's state.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Whether the display is a Wayland compositor's Xwayland: asked of the X server on the first call
// only, on the connection given then (every connection of the game's goes to the one server).
// The display check asks it first; the scaler takes its answer.
bool IsXwayland(Display *display);

// Opens a connection to the display; null where the server refuses it, whose reason libxcb writes
// straight on stderr: the game falls back, or says why in a line of its own, so the reason goes to
// `refusal` where given, else nowhere.
Display *OpenQuietly(const char *name, std::string *refusal = nullptr);

// One window property of a window, or None: also where the window is gone, whose error goes to
// the reply and not to the game's error handler. On the library's connection, the library held.
Window WindowProperty(Display *display, Window of, Atom name);

// Whether a list of atoms on a window (what the window manager offers on the root, a window's
// state) holds one.
bool HoldsAtom(Display *display, Window window, Atom list, Atom wanted);

// Sends the window manager the request for full screen on a window (EWMH's _NET_WM_STATE).
void RequestFullScreen(Display *display, Window window);

// A rectangle on the screen, or in a window.
struct Area {
   int x = 0, y = 0;  // px, the top-left corner
   int w = 0, h = 0;  // px, the size
};

// Where two rectangles overlap; empty (no width or no height) where they do not.
Area Overlap(const Area &a, const Area &b);

// The monitor that shows the most of a rectangle of the screen: the head that Xinerama tells
// (the X server's own heads, or RandR's monitors through it) with the largest part of it, else
// the whole screen.
Area MonitorArea(Display *display, const Area &on);

// A window of this size where it stands on its screen (its top-left corner in the root's
// coordinates, through any frame around it).
Area OnScreen(Display *display, Window window, int width, int height);

// Whether the picture is drawn scaled into the window (FillMonitor found XRender).
bool ScalerDraws();

// XRender's picture format for a visual, where XRender (0.6 or later, for transforms) can scale
// pictures of it; null where it cannot.
XRenderPictFormat *ScalingFormat(Display *display, Visual *visual);

// Rows [first, end) of the library's screen image.
struct RowBand {
   int first = 0;  // the first row
   int end = 0;    // the row after the last
};

// The changed rows (platform_x11_rows.cpp), all with the library held:
// Has the library's conversion of its screen into its image convert only the rows that changed
// since the last, and its tick take HandleTickInput for its input handler (where it has none of
// its own in place); whether it does (not where the library's screen is its image, unconverted).
bool ConvertChangedRowsOnly();
// The rows the last conversion changed, for the redraw that follows it within the same copy;
// null where the redraw follows no conversion (an exposed part), which must then draw it all.
const std::vector<RowBand> *TakeChangedRows();
// Puts bands of rows of the image into a drawable of the library's connection (the X server's copy
// of the image, or the unscaled window); the last put asks for the completion event that tells
// the next frame that the server has taken the image.
void PutAllRows(Drawable to, const std::vector<RowBand> &bands);
// After a frame's copy: has the library's unscaled picture send only the changed rows too, once;
// gives the request whose handling by the X server shows that the frame's image is taken.
unsigned long FrameSent();
// Gives the library its own conversion, redraw and input handling back.
void GiveRowsBack();

// The library's input handler in its own place, where the frame's image is put by the changed
// rows (platform_x11_frames.cpp): on its background thread's tick it only flushes where no event
// waits and the image is known taken, so that it makes no round trip, holding the library, while
// the X server draws the frame; on the game's thread it runs in full.
void HandleTickInput();

// Asks the window manager for full screen (EWMH) for the game's managed window, which shows a
// `width` x `height` picture; without a running window manager that offers it, the game fills the
// screen. The library held.
void AskFullScreen(Display *display, int width, int height);

// A thread that does something every so often until it is told to stop.
struct Watch {
   pthread_t thread{};           // the thread, where `running`
   bool running = false;         // a thread was started and is not joined yet
   std::mutex lock;              // guards `stop`
   std::condition_variable end;  // signalled when `stop` is set
   bool stop = false;            // the thread is to end
};

// Waits the given time on a watch; whether it is to go on (not told to stop meanwhile).
bool WatchOn(Watch &watch, int ms);

// Tells a watch's thread to stop and waits for it.
void EndWatch(Watch &watch);

// Ends the window manager's watch that AskFullScreen started, if any; the library not held.
void EndWindowManagerWatch();
