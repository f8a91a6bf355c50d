// SPDX-License-Identifier: MIT
// The game on the Wayland desktops of GNOME and KDE Plasma, started as from the desktop and
// played with keys that come through the compositor, as a player's keyboard's do.
#include <gtest/gtest.h>

#include <string>

#include "checks.h"
#include "desktop.h"
#include "expected.h"
#include "rig.h"

// Where the picture stands on the screen unscaled, whole and to the pixel: the screen position of
// its top-left corner. Each white pixel of the screen is tried as the picture's first white one.
static bool Find(const Picture &p, const Shot &s, int *ox, int *oy)
{
   int px = -1, py = -1;
   for (int y = 0; y < 480 && px < 0; y++)
      for (int x = 0; x < 640 && px < 0; x++)
         if (p.At(x, y) == WHITE)
            px = x, py = y;
   for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++) {
         int cx = x - px, cy = y - py;
         if (s.At(x, y) == WHITE && cx >= 0 && cy >= 0 && cx + 640 <= s.w && cy + 480 <= s.h &&
             p.Differences(s, cx, cy) == 0) {
            *ox = cx;
            *oy = cy;
            return true;
         }
      }
   return false;
}

// Holds a key down through the compositor until the screen shows what it should, at most for
// `seconds`: the game looks at the keys once a frame, and a frame can be long on a busy desktop.
// The score that the status line of the game's picture at that place reads, up to 2000, or -1.
static int ScoreShown(const Shot &s, int ox, int oy)
{
   for (int score = 0; score <= 2000; score += 10)
      if (Picture::Play(score, 10, 280, 300, 435).Differences(s, ox, oy, 1, 8, 0, 100) == 0)
         return score;
   return -1;
}

// On failure the last screenshot is kept in the test's folder, named after the step.
template <class Predicate>
static bool HoldUntil(Desktop &desktop, int code, Predicate shows, double seconds,
                      const std::string &step)
{
   bool shown = false;
   desktop.Down(code);
   desktop.WaitScreen(shows, seconds, &shown);
   desktop.Up(code);
   if (!shown)
      desktop.KeepLastScreen("wayland-" + step + ".png");
   return shown;
}

// The game started from the desktop: its title unscaled in a window, Enter, a held Right, Space
// and Escape through the compositor.
static void PlayFromTheDesktop(Desktop &desktop)
{
   Rig rig(desktop.XDisplay(), Desktop::W, Desktop::H);
   GameSetup from_the_desktop;
   from_the_desktop.env = desktop.SessionEnv();
   rig.StartGame(from_the_desktop);

   // Full screen would be stretched over the monitor: the title is found unscaled, in a window.
   int ox = -1, oy = -1;
   bool shown = false;
   desktop.WaitScreen([&](const Shot &s) { return Find(Picture::Title(), s, &ox, &oy); }, 30,
                      &shown);
   if (!shown)
      desktop.KeepLastScreen("wayland-title.png");
   ASSERT_TRUE(shown) << "no 640 x 480 title on the monitor\n" << rig.GameOutput();
   ::testing::Test::RecordProperty("window_at", std::to_string(ox) + "," + std::to_string(oy));

   EXPECT_TRUE(HoldUntil(
      desktop, evdev::ENTER,
      [&](const Shot &s) {
         return Picture::Play(0, 10, 280, 300, 435).Differences(s, ox, oy) == 0;
      },
      10, "enter"))
      << "Enter did not start a match";
   EXPECT_TRUE(HoldUntil(
      desktop, evdev::RIGHT, [&](const Shot &s) { return PaddleLeft(s, ox, oy) > 280; }, 10,
      "right"))
      << "a held Right did not move the paddle";
   // The ball goes straight up from the paddle into the wall: points on the score line (a
   // screenshot on a busy desktop can come after a second brick, or after a ball relaunched).
   EXPECT_TRUE(HoldUntil(
      desktop, evdev::SPACE, [&](const Shot &s) { return ScoreShown(s, ox, oy) > 0; }, 10,
      "space"))
      << "Space did not launch the ball into a brick";

   desktop.Down(evdev::ESC);
   int status = rig.WaitGame(10);
   desktop.Up(evdev::ESC);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
}

TEST(WaylandDesktops, GnomeShellGivesTheGameAWindowThatItsKeysPlayAndEscapeEnds)
{
   GnomeShell gnome;
   PlayFromTheDesktop(gnome);
}

TEST(WaylandDesktops, PlasmaGivesTheGameAWindowThatItsKeysPlayAndEscapeEnds)
{
   Plasma plasma;
   PlayFromTheDesktop(plasma);
}
