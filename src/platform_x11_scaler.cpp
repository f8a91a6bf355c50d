// SPDX-License-Identifier: MIT
// The X11 scaler: the picture drawn by XRender, scaled, into the part the monitor shows.
#include "platform.h"

#include "game.h"

#include <allegro.h>

#include "platform_x11.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/XShm.h>
#include <xalleg.h>

#include <algorithm>

constexpr const char *SCALE_FILTER = FilterNearest;  // how XRender scales the picture

// The game's picture scaled into its window: the library's 640 x 480 screen image is copied to
// the X server and drawn from there by XRender, scaled to the window's size, aspect kept and
// centred on black. Used under the library's lock only, from whichever thread redraws.
struct Scaler {
   Display *display = nullptr;    // the library's connection, which draws
   Display *watch = nullptr;      // the game's own connection, which hears the window's size
   Pixmap frame = None;           // the X server's copy of the library's screen image
   Picture source = None;         // that copy as XRender's source, with the scaling transform
   Picture target = None;         // the library's drawing window as XRender's destination
   int width = PLAY_W;            // px, the managed window's width, as last heard
   int height = PLAY_H;           // px, the managed window's height, as last heard
   int placed_width = 0;          // px, the window's width that the placement below is for
   int placed_height = 0;         // px, the window's height that the placement below is for
   int left = 0, top = 0;         // px, the managed window's position, as last heard
   bool rootless = false;         // a Wayland compositor's Xwayland: positions tell nothing
   int x = 0, y = 0;              // px, the scaled picture's top-left corner in the window
   int w = PLAY_W, h = PLAY_H;    // px, the scaled picture's size
   void (*redraw)(int, int, int, int) = nullptr;  // the library's own redraw, put back at the end
};

static Scaler scaler;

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

// Takes the size the window has now, for a window manager that sized it before the game listened
// (a kiosk's, which fills the monitor with every window as it maps): full screen then changes
// nothing, and no size would be heard at all. Called once its sizes are listened for, so that
// none given after is missed.
static void TakeWindowSize()
{
   XWindowAttributes now;
   if (XGetWindowAttributes(scaler.watch, _xwin.wm_window, &now)) {
      scaler.width = now.width;
      scaler.height = now.height;
   }
}

// Where two rectangles overlap; empty (no width or no height) where they do not.
static Area Overlap(const Area &a, const Area &b)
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
   if (shown.w * PLAY_H <= shown.h * PLAY_W) {
      scaler.w = shown.w;
      scaler.h = std::max(1, (shown.w * PLAY_H * 2 + PLAY_W) / (PLAY_W * 2));
   } else {
      scaler.h = shown.h;
      scaler.w = std::max(1, (shown.h * PLAY_W * 2 + PLAY_H) / (PLAY_H * 2));
   }
   scaler.x = shown.x + (shown.w - scaler.w) / 2;
   scaler.y = shown.y + (shown.h - scaler.h) / 2;
   // XRender maps each pixel of the target back into the source: the transform shrinks.
   XTransform shrink = {{{XDoubleToFixed(double(PLAY_W) / scaler.w), 0, 0},
                         {0, XDoubleToFixed(double(PLAY_H) / scaler.h), 0},
                         {0, 0, XDoubleToFixed(1)}}};
   XRenderSetPictureTransform(scaler.display, scaler.source, &shrink);
   XResizeWindow(scaler.display, _xwin.window, unsigned(scaler.width), unsigned(scaler.height));
   XClearWindow(scaler.display, _xwin.window);
}

// Takes the place of the library's window redraw, which would put the image unscaled at the top
// left. Whatever part it is asked for (a frame's copy, an exposed corner), the whole picture is
// drawn: a frame copies the whole screen anyway.
static void RedrawScaled(int, int, int, int)
{
   if (!_xwin.ximage)
      return;
   HearWindowSize();
   if (scaler.width != scaler.placed_width || scaler.height != scaler.placed_height)
      PlacePicture();
   // A completion event tells the next frame that the X server has taken the image.
   if (_xwin.use_shm)
      XShmPutImage(scaler.display, scaler.frame, _xwin.gc, _xwin.ximage, 0, 0, 0, 0, PLAY_W,
                   PLAY_H, True);
   else
      XPutImage(scaler.display, scaler.frame, _xwin.gc, _xwin.ximage, 0, 0, 0, 0, PLAY_W,
                PLAY_H);
   XRenderComposite(scaler.display, PictOpSrc, scaler.source, None, scaler.target, 0, 0, 0, 0,
                    scaler.x, scaler.y, unsigned(scaler.w), unsigned(scaler.h));
}

bool ScalerDraws()
{
   return scaler.redraw != nullptr;
}

// Starts drawing the picture scaled into the window, where XRender serves; whether it does. The
// library held.
static bool StartScaler(Display *display)
{
   int event, error, major = 0, minor = 0;
   XRenderPictFormat *format = nullptr;
   if (!XRenderQueryExtension(display, &event, &error) ||
       !XRenderQueryVersion(display, &major, &minor) || major * 100 + minor < 6 ||
       !(format = XRenderFindVisualFormat(display, _xwin.visual)))
      return false;
   // The window's sizes are heard on a connection of the game's own: the library's input thread
   // takes every event of its connection and drops those it has no use for. Where the server
   // has no client slot left for it, they are asked on the library's at each redraw.
   scaler.watch = XOpenDisplay(DisplayString(display));
   if (scaler.watch) {
      XSelectInput(scaler.watch, _xwin.wm_window, StructureNotifyMask);
      XSelectInput(scaler.watch, DefaultRootWindow(scaler.watch), StructureNotifyMask);
      XSync(scaler.watch, False);
   }
   if (scaler.watch)
      TakeWindowSize();
   scaler.display = display;
   scaler.rootless = IsXwayland(display);
   scaler.frame = XCreatePixmap(display, _xwin.window, PLAY_W, PLAY_H,
                                unsigned(_xwin.window_depth));
   scaler.source = XRenderCreatePicture(display, scaler.frame, format, 0, nullptr);
   scaler.target = XRenderCreatePicture(display, _xwin.window, format, 0, nullptr);
   XRenderSetPictureFilter(display, scaler.source, SCALE_FILTER, nullptr, 0);
   scaler.placed_width = 0;  // placed at the first redraw
   scaler.redraw = _xwin_window_redrawer;
   _xwin_window_redrawer = RedrawScaled;
   return true;
}

void FillMonitor()
{
   XLOCK();
   Display *display = _xwin.display;
   if (display && _xwin.wm_window != None && _xwin.window != None) {
      StartScaler(display);
      AskFullScreen(display);
      XFlush(display);
   }
   XUNLOCK();
}

void LeaveMonitor()
{
   EndWatch(wm_watch);  // before the lock, which it may be waiting for
   XLOCK();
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
