// SPDX-License-Identifier: MIT
// The scaled picture on monitors of every kind: smaller than the game, framed by a window manager
// without full screen, one of two heads, resized while the game runs, of 8-bit colour, and in a
// window of any size down to one pixel.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None) would break its headers.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "checks.h"
#include "rig.h"

constexpr double SHOWN = 20;         // s: a picture not shown by then is a fault, however busy
constexpr double MANAGER_WAIT = 10;  // s a window manager may take to take the screen over

// A window manager on the rig's display, ready when the constructor returns, ended by its id.
class WindowManager {
public:
   WindowManager(const Rig &rig, const std::vector<std::string> &argv, const std::string &log)
      : pid_(Rig::Spawn(argv, {"DISPLAY=" + rig.DisplayName()}, "", log))
   {
      const std::string &name = argv[0];
      // Ready once it holds the root window's redirection (every manager takes it), and for
      // one that announces itself (EWMH), once it has.
      Display *display = XOpenDisplay(rig.DisplayName().c_str());
      if (!display)
         return;
      Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
      bool announces = name != "twm";
      for (double end = Rig::Now() + MANAGER_WAIT; Rig::Now() < end && !ready_;) {
         XWindowAttributes root;
         XGetWindowAttributes(display, DefaultRootWindow(display), &root);
         int count = 0;
         Atom *names = XListProperties(display, DefaultRootWindow(display), &count);
         bool announced = false;
         for (int i = 0; i < count; i++)
            announced = announced || names[i] == check;
         if (names)
            XFree(names);
         ready_ = (root.all_event_masks & SubstructureRedirectMask) && (announced || !announces);
         if (!ready_)
            Rig::Sleep(0.05);
      }
      XCloseDisplay(display);
   }
   ~WindowManager() { proc::Stop(pid_); }
   WindowManager(const WindowManager &) = delete;
   WindowManager &operator=(const WindowManager &) = delete;
   bool Ready() const { return ready_; }

private:
   pid_t pid_;           // the window manager
   bool ready_ = false;  // it took the screen over in time
};

// The lit pixels inside a region of the screen but outside the picture's place.
static int LitAround(const Shot &s, const Placement &at, const Placement &region)
{
   int lit = 0;
   for (int y = std::max(0, region.y); y < std::min(s.h, region.y + region.h); y++)
      for (int x = std::max(0, region.x); x < std::min(s.w, region.x + region.w); x++)
         if ((x < at.x || x >= at.x + at.w || y < at.y || y >= at.y + at.h) && s.At(x, y) != 0)
            lit++;
   return lit;
}

// The title's pixels, along one axis, that the nearest pixel's scaling of `size` title pixels
// onto `shown` screen pixels may show at screen pixel `at`: the one whose span holds the pixel's
// centre, and its neighbour where the centre is within the X server's rounding of a span's edge.
static std::pair<int, int> Sources(int at, int shown, int size)
{
   double from = (at + 0.5) * size / shown;
   int source = int(from);
   double fraction = from - source;
   int low = fraction < 0.05 ? source - 1 : source, high = fraction > 0.95 ? source + 1 : source;
   return {std::max(0, low), std::min(size - 1, high)};
}

// Whether every screen pixel of the picture's place shows the title's pixel that the nearest
// pixel's scaling maps it back to (shrunk, some of the title's pixels are shown nowhere, so the
// title cannot be read back whole).
static bool ShowsScaled(const Shot &s, const Placement &at, const Picture &title)
{
   for (int y = 0; y < at.h; y++) {
      std::pair<int, int> rows = Sources(y, at.h, 480);
      for (int x = 0; x < at.w; x++) {
         std::pair<int, int> columns = Sources(x, at.w, 640);
         uint32_t shown = s.At(at.x + x, at.y + y);
         bool found = false;
         for (int ty = rows.first; ty <= rows.second && !found; ty++)
            for (int tx = columns.first; tx <= columns.second && !found; tx++)
               found = title.At(tx, ty) == shown;
         if (!found)
            return false;
      }
   }
   return true;
}

// A picture scaled into this part of the screen, centred and as large as fits (its size rounded
// either way), and nothing else lit in that part.
static bool ShowsIn(const Shot &s, const Placement &part, const Picture &picture)
{
   Placement rounded = Filling(part.w, part.h);
   Placement cut = part.w * 480 <= part.h * 640 ? Placement{0, 0, part.w, part.w * 480 / 640}
                                                : Placement{0, 0, part.h * 640 / 480, part.h};
   cut.x = (part.w - cut.w) / 2;
   cut.y = (part.h - cut.h) / 2;
   for (Placement at : {rounded, cut}) {
      at.x += part.x;
      at.y += part.y;
      if (at.w > 0 && at.h > 0 && at.x >= 0 && at.y >= 0 && at.x + at.w <= s.w &&
          at.y + at.h <= s.h && LitAround(s, at, part) == 0 && ShowsScaled(s, at, picture))
         return true;
   }
   return false;
}

// The title so.
static bool ShowsTitleIn(const Shot &s, const Placement &part)
{
   return ShowsIn(s, part, Picture::Title());
}

// Starts the game; whether its title came to fill the whole screen of this size in time.
static bool StartFilling(Rig &rig, int w, int h)
{
   rig.StartGame();
   bool shown = false;
   rig.WaitScreen([&](const Shot &s) { return ShowsTitleIn(s, {0, 0, w, h}); }, SHOWN, &shown);
   return shown;
}

// Where the game's window is on the screen (its managed window, found by its class), asked on a
// connection to the display; w 0 where it is not found. (xdotool's geometry counts a frame's
// offset twice.)
static Placement GameWindow(const Rig &rig, Display *display)
{
   Placement at{0, 0, 0, 0};
   Window window = rig.WindowId("--class", "^Rudevadud$"), child;
   XWindowAttributes attributes;
   if (window && XGetWindowAttributes(display, window, &attributes) &&
       XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &at.x, &at.y,
                             &child))
      at = {at.x, at.y, attributes.width, attributes.height};
   return at;
}

// Runs a shell command on the rig's display; whether it succeeded.
static bool OnDisplay(const Rig &rig, const std::string &command)
{
   return std::system(("DISPLAY=" + rig.DisplayName() + " " + command).c_str()) == 0;
}

// The part of a window that a monitor shows.
static Placement Overlap(const Placement &a, const Placement &b)
{
   int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
   int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
   return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

// A monitor the scaled picture meets, and who manages the game's window on it.
struct Monitor {
   std::string label;    // the case's name in the test's
   int w, h;             // px, the size of each head
   ServerSetup server;   // the X server's kind
   std::string manager;  // the window manager, or empty for none
};

// Its name, where a test names its case.
static void PrintTo(const Monitor &m, std::ostream *out)
{
   *out << m.label;
}

class PictureOnMonitor : public ::testing::TestWithParam<Monitor> {};

// The title is shown whole on the first head, as large as fits in the part of the game's window
// that it shows, and the game plays on.
TEST_P(PictureOnMonitor, ShowsTheWholePictureOnOneHead)
{
   const Monitor &m = GetParam();
   Rig rig(m.w, m.h, m.server);
   std::unique_ptr<WindowManager> manager;
   if (!m.manager.empty()) {
      // twm placed where it is told, and without holding the server meanwhile.
      std::string twmrc = rig.Folder() + "/../twmrc";
      WriteFile(twmrc, "RandomPlacement\nNoGrabServer\n");
      std::vector<std::string> argv{m.manager};
      if (m.manager == "twm")
         argv.insert(argv.end(), {"-f", twmrc});
      manager.reset(new WindowManager(rig, argv, rig.Folder() + "/../manager.log"));
      ASSERT_TRUE(manager->Ready()) << m.manager << " did not take the screen over";
   }
   Display *display = XOpenDisplay(rig.DisplayName().c_str());
   ASSERT_NE(display, nullptr);
   rig.StartGame();
   Placement head{0, 0, m.w, m.h};
   bool shown = false;
   Shot s = rig.WaitScreen(
      [&](const Shot &s) { return ShowsTitleIn(s, Overlap(GameWindow(rig, display), head)); },
      SHOWN, &shown);
   Placement window = GameWindow(rig, display);
   XCloseDisplay(display);
   EXPECT_TRUE(shown) << "the game's window at " << window.x << "," << window.y << " "
                      << window.w << "x" << window.h << "\n"
                      << rig.GameOutput();
   if (!shown && std::getenv("RUDEVADUD_KEEP_RIG"))
      s.SavePng(rig.Folder() + "/../screen.png");
   EXPECT_TRUE(rig.GameRunning()) << rig.GameOutput();
}

INSTANTIATE_TEST_SUITE_P(
   Monitors, PictureOnMonitor,
   ::testing::Values(Monitor{"Openbox600x400", 600, 400, {}, "openbox"},
                     Monitor{"Openbox320x240", 320, 240, {}, "openbox"},
                     Monitor{"TwmWithoutFullScreen", 1024, 768, {}, "twm"},
                     Monitor{"TwoXineramaHeads", 800, 600, {24, 2, false}, ""}),
   [](const ::testing::TestParamInfo<Monitor> &info) { return info.param.label; });

// The window resized by another client, the height alone first, then down to one pixel each way
// and back: the picture follows each size, and the game lives on through them.
TEST(Monitors, ThePictureFollowsItsWindowDownToOnePixel)
{
   Rig rig(1920, 1080);
   bool shown = StartFilling(rig, 1920, 1080);
   ASSERT_TRUE(shown) << rig.GameOutput();
   struct Size {
      int w, h;  // px, the window's new size
   } const sizes[] = {{1920, 500}, {1, 500}, {1, 1}, {500, 1}, {1920, 1080}};
   for (Size size : sizes) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
      ASSERT_TRUE(OnDisplay(rig, "xdotool search --class '^Rudevadud$' windowsize %@ " +
                                    std::to_string(size.w) + " " + std::to_string(size.h)));
      if (size.w > 100 && size.h > 100) {
         rig.WaitScreen([&](const Shot &s) { return ShowsTitleIn(s, {0, 0, size.w, size.h}); },
                        SHOWN, &shown);
         EXPECT_TRUE(shown) << rig.GameOutput();
      } else {
         Rig::Sleep(0.3);
      }
      ASSERT_TRUE(rig.GameRunning()) << rig.GameOutput();
   }
}

// A bare server's screen shrunk by RandR in play, then grown beyond its first size: the picture
// follows it onto the smaller screen and onto the larger one.
TEST(Monitors, ThePictureFollowsAScreenResizedWhileTheGameRuns)
{
   Rig rig(1024, 768, {24, 1, true});
   bool shown = StartFilling(rig, 1024, 768);
   ASSERT_TRUE(shown) << rig.GameOutput();
   struct Size {
      int w, h;  // px, the screen's new size (Xephyr's largest is 1600 x 1200)
   } const sizes[] = {{800, 600}, {1600, 1200}};
   for (Size size : sizes) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
      ASSERT_TRUE(OnDisplay(rig, "xrandr -s " + std::to_string(size.w) + "x" +
                                    std::to_string(size.h)));
      rig.WaitScreen(
         [&](const Shot &s) {
            return s.w == size.w && ShowsTitleIn(s, {0, 0, size.w, size.h});
         },
         SHOWN, &shown);
      EXPECT_TRUE(shown) << rig.GameOutput();
   }
   EXPECT_TRUE(rig.GameRunning()) << rig.GameOutput();
}

// An 8-bit PseudoColor screen: the title and the wall in their true colours, on whichever path
// the game takes there (scaled to fill the screen, or the library's picture unscaled at the top
// left).
TEST(Monitors, An8BitScreenShowsTheTrueColours)
{
   Rig rig(1920, 1080, {8, 1, false});
   rig.StartGame();
   bool shown = false;
   Shot s = rig.WaitScreen(
      [](const Shot &s) { return ShowsTitleIn(s, {0, 0, 1920, 1080}) || ShowsTitle(s); }, SHOWN,
      &shown);
   EXPECT_TRUE(shown) << rig.GameOutput();
   Picture play = Picture::Play(0, 10);
   rig.FocusGame();
   s = rig.HoldUntil(
      "Return",
      [&](const Shot &s) { return ShowsIn(s, {0, 0, 1920, 1080}, play) || !play.Differences(s); },
      SHOWN, &shown);
   EXPECT_TRUE(shown) << rig.GameOutput();
   if (!shown && std::getenv("RUDEVADUD_KEEP_RIG"))
      s.SavePng(rig.Folder() + "/../screen.png");
}
