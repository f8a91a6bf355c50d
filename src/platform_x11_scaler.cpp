// SPDX-License-Identifier: MIT
// The X11 scaler: the picture drawn by XRender, scaled, into the part the monitor shows.
#include "platform.h"

#include <allegro.h>

#include "platform_x11.h"
#include "platform_x11_shown.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/XShm.h>
#include <xalleg.h>

#include <algorithm>
#include <vector>

constexpr const char *SCALE_FILTER = FilterNearest;  // how XRender scales the picture

// The game's picture scaled into its window: the library's screen image is copied to
// the X server and drawn from there by XRender, scaled to the window's size, aspect kept and
// centred on black. Used under the library's lock only, from whichever thread redraws.
struct Scaler {
   Display *display = nullptr;    // the library's connection, which draws
   Display *watch = nullptr;      // the game's own connection, which hears the window's size
   Pixmap frame = None;           // the X server's copy of the library's screen image
   Picture source = None;         // that copy as XRender's source, with the scaling transform
   Picture target = None;         // the library's drawing window as XRender's destination
   int picture_width = 0;         // px, the library's screen image's width, the picture's
   int picture_height = 0;        // px, the library's screen image's height
   int width = 0;                 // px, the managed window's width, as last heard
   int height = 0;                // px, the managed window's height, as last heard
   int placed_width = 0;          // px, the window's width that the placement below is for
   int placed_height = 0;         // px, the window's height that the placement below is for
   int left = 0, top = 0;         // px, the managed window's position, as last heard
   bool rootless = false;         // a Wayland compositor's Xwayland: positions tell nothing
   int x = 0, y = 0;              // px, the scaled picture's top-left corner in the window
   int w = 0, h = 0;              // px, the scaled picture's size
   void (*redraw)(int, int, int, int) = nullptr;  // the library's own redraw, put back at the end
};

static Scaler scaler;
static bool filling = false;  // the monitor is filled: FillMonitor ran, LeaveMonitor not yet

// Takes a new size of the screen (RandR's, in a ConfigureNotify of the root window). A window that
// filled the old screen with no window manager around it (a bare server's, which the game sized
// itself) is sized to the new one; a window manager does that itself for a full-screen window.
static void FollowScreen(XEvent &event)
{
   int screen = DefaultScreen(scaler.watch);
   bool filled = scaler.left == 0 && scaler.top == 0 &&
                 scaler.width == DisplayWidth(scaler.watch, screen) &&
                 scaler.height == DisplayHeight(scaler.watch, screen);
   XRRUpdateConfiguration(&event);  // the new size, for DisplayWidth and DisplayHeight
   Window root, parent, *children = nullptr;
   unsigned count = 0;
   bool framed = !XQueryTree(scaler.watch, _xwin.wm_window, &root, &parent, &children, &count) ||
                 parent != root;
   if (children)
      XFree(children);
   if (filled && !framed)
      XResizeWindow(scaler.display, _xwin.wm_window, unsigned(event.xconfigure.width),
                    unsigned(event.xconfigure.height));
}

// Asks the server for the game's managed window's size, on the library's connection: where the
// server gave the game no connection of its own to hear it on.
static void AskWindowSize()
{
   Window root;
   int x, y;
   unsigned width, height, border, depth;
   if (XGetGeometry(scaler.display, _xwin.wm_window, &root, &x, &y, &width, &height, &border,
                    &depth)) {
      scaler.width = int(width);
      scaler.height = int(height);
   }
}

// Takes the sizes that the window manager gave the game's window since the last look, without
// waiting. A move, a frame put around the window or a screen of another size may change the part
// of the window that the monitor shows: the picture is then placed anew at the next redraw.
static void HearWindowSize()
{
   if (!scaler.watch) {
      AskWindowSize();
      return;
   }
   Window root = DefaultRootWindow(scaler.watch);
   while (XPending(scaler.watch) > 0) {
      XEvent event;
      XNextEvent(scaler.watch, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == _xwin.wm_window) {
         scaler.width = event.xconfigure.width;
         scaler.height = event.xconfigure.height;
         if (event.xconfigure.x != scaler.left || event.xconfigure.y != scaler.top)
            scaler.placed_width = 0;
         scaler.left = event.xconfigure.x;
         scaler.top = event.xconfigure.y;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == root) {
         FollowScreen(event);
         scaler.placed_width = 0;
      } else if (event.type == ReparentNotify) {
         scaler.placed_width = 0;
      }
   }
}

// Opens the game's own connection, which hears the window's sizes (the library's input thread
// takes every event of its connection and drops those it has no use for), and takes the size the
// window has now into `size`, for a window manager that sized it before the game listened (a
// kiosk's, which fills the monitor with every window as it maps): full screen then changes
// nothing, and no size would be heard at all. Taken once its sizes are listened for, so that none
// given after is missed. Null where the server has no client slot left for it.
static Display *ListenToWindow(Display *display, Area *size)
{
   Display *watch = OpenQuietly(DisplayString(display));
   if (!watch)
      return nullptr;
   XSelectInput(watch, _xwin.wm_window, StructureNotifyMask);
   XSelectInput(watch, DefaultRootWindow(watch), StructureNotifyMask);
   XWindowAttributes now;
   if (XGetWindowAttributes(watch, _xwin.wm_window, &now)) {
      size->w = now.width;
      size->h = now.height;
   }
   return watch;
}

// The part of the game's window, of the size last heard, that its monitor shows, in the window's
// own coordinates: all of it when full screen; below the title bar and above the screen's edge
// where a window manager without full screen framed it; one head of two that it spans. The whole
// window where no monitor shows any of it, and on a Wayland compositor.
static Area ShownArea()
{
   // A Wayland compositor shows the window where it likes, whatever its X position says (Weston
   // keeps a full-screen window at its old place in X's coordinates), and fits it to a monitor
   // itself: all of it is shown.
   if (scaler.rootless)
      return {0, 0, scaler.width, scaler.height};
   Display *display = scaler.watch ? scaler.watch : scaler.display;  // the library's held
   Area window = OnScreen(display, _xwin.wm_window, scaler.width, scaler.height);
   Area shown = Overlap(window, MonitorArea(display, window));
   if (shown.w == 0 || shown.h == 0)
      return {0, 0, scaler.width, scaler.height};
   return {shown.x - window.x, shown.y - window.y, shown.w, shown.h};
}

// Places the picture in the part of the window, of the size last heard, that the monitor shows:
// as large as fits, aspect kept (to the nearest pixel), centred; at least one pixel each way,
// however small the window.
static void PlacePicture()
{
   scaler.placed_width = scaler.width;
   scaler.placed_height = scaler.height;
   Area shown = ShownArea();
   int pw = scaler.picture_width, ph = scaler.picture_height;
   if (shown.w * ph <= shown.h * pw) {
      scaler.w = shown.w;
      scaler.h = std::max(1, (shown.w * ph * 2 + pw) / (pw * 2));
   } else {
      scaler.h = shown.h;
      scaler.w = std::max(1, (shown.h * pw * 2 + ph) / (ph * 2));
   }
   scaler.x = shown.x + (shown.w - scaler.w) / 2;
   scaler.y = shown.y + (shown.h - scaler.h) / 2;
   // XRender maps each pixel of the target back into the source: the transform shrinks.
   XTransform shrink = {{{XDoubleToFixed(double(pw) / scaler.w), 0, 0},
                         {0, XDoubleToFixed(double(ph) / scaler.h), 0},
                         {0, 0, XDoubleToFixed(1)}}};
   XRenderSetPictureTransform(scaler.display, scaler.source, &shrink);
   XResizeWindow(scaler.display, _xwin.window, unsigned(scaler.width), unsigned(scaler.height));
   XClearWindow(scaler.display, _xwin.window);
}

// Limits the scaled drawing to the window's rows that show the image's bands of rows, a row more
// each way for the rounding of the scale: where the X server scales in software, its work follows
// the rows drawn.
static void ClipToRows(const std::vector<RowBand> &bands)
{
   std::vector<XRectangle> clip;
   for (const RowBand &band : bands) {
      int top = std::max(0, band.first * scaler.h / scaler.picture_height - 1);
      int bottom = std::min(scaler.h, (band.end * scaler.h + scaler.picture_height - 1) /
                                             scaler.picture_height + 1);
      clip.push_back({short(scaler.x), short(scaler.y + top), (unsigned short)(scaler.w),
                      (unsigned short)(bottom - top)});
   }
   XRenderSetPictureClipRectangles(scaler.display, scaler.target, 0, 0, clip.data(),
                                   int(clip.size()));
}

// Takes the place of the library's window redraw, which would put the image unscaled at the top
// left. After a frame's copy only the rows that changed are sent and drawn; whatever else it is
// asked for (an exposed corner), a window placed anew, and every frame while the window is
// watched for its painting (which needs a frame drawn each time) get the whole picture.
static void RedrawScaled(int, int, int, int)
{
   if (!_xwin.ximage)
      return;
   HearWindowSize();
   bool placed = scaler.width != scaler.placed_width || scaler.height != scaler.placed_height;
   if (placed)
      PlacePicture();
   const std::vector<RowBand> whole = {{0, scaler.picture_height}};
   const std::vector<RowBand> *changed = TakeChangedRows();
   const std::vector<RowBand> &sent = changed && !placed && !ShownLooking() ? *changed : whole;
   if (sent.empty())
      return;
   ShownFrameBegins();
   PutAllRows(scaler.frame, sent);
   ClipToRows(sent);
   XRenderComposite(scaler.display, PictOpSrc, scaler.source, None, scaler.target, 0, 0, 0, 0,
                    scaler.x, scaler.y, unsigned(scaler.w), unsigned(scaler.h));
   ShownFrameEnds();
}

bool ScalerDraws()
{
   return scaler.redraw != nullptr;
}

// Starts drawing the `width` x `height` picture scaled into the window, where XRender serves;
// whether it does. The window's sizes are heard on `watch` (null: asked on the library's
// connection at each redraw), which it then owns; `size` is the window's now. The library held.
static bool StartScaler(Display *display, Display *watch, const Area &size, int width, int height)
{
   XRenderPictFormat *format = ScalingFormat(display, _xwin.visual);
   if (!format)
      return false;
   scaler.watch = watch;
   scaler.display = display;
   scaler.picture_width = width;
   scaler.picture_height = height;
   scaler.width = size.w;
   scaler.height = size.h;
   scaler.rootless = IsXwayland(display);
   scaler.frame = XCreatePixmap(display, _xwin.window, unsigned(width), unsigned(height),
                                unsigned(_xwin.window_depth));
   scaler.source = XRenderCreatePicture(display, scaler.frame, format, 0, nullptr);
   scaler.target = XRenderCreatePicture(display, _xwin.window, format, 0, nullptr);
   XRenderSetPictureFilter(display, scaler.source, SCALE_FILTER, nullptr, 0);
   scaler.placed_width = 0;  // placed at the first redraw
   scaler.redraw = _xwin_window_redrawer;
   _xwin_window_redrawer = RedrawScaled;
   ConvertChangedRowsOnly();
   return true;
}

void FillMonitor(int width, int height)
{
   // On the game's thread, which alone opens and closes the library's window: read unheld.
   if (filling || !_xwin.display || _xwin.wm_window == None || _xwin.window == None)
      return;
   filling = true;
   // The connection's opening and its round trip come before the library is held, so that its
   // input and drawing go on meanwhile.
   Area size = {0, 0, width, height};
   Display *watch = ListenToWindow(_xwin.display, &size);
   XLOCK();
   Display *display = _xwin.display;
   bool scaled = StartScaler(display, watch, size, width, height);
   WatchShown(display, _xwin.wm_window, scaled && scaler.rootless);
   AskFullScreen(display, width, height);
   XFlush(display);
   XUNLOCK();
   if (!scaled && watch)
      XCloseDisplay(watch);
}

void LeaveMonitor()
{
   EndWindowManagerWatch();  // before the lock, which it may be waiting for
   filling = false;
   XLOCK();
   EndShownWatch();
   GiveRowsBack();
   if (scaler.redraw) {
      _xwin_window_redrawer = scaler.redraw;
      scaler.redraw = nullptr;
      XRenderFreePicture(scaler.display, scaler.target);
      XRenderFreePicture(scaler.display, scaler.source);
      XFreePixmap(scaler.display, scaler.frame);
      if (scaler.watch)
         XCloseDisplay(scaler.watch);
      scaler = Scaler();
   }
   XUNLOCK();
}
