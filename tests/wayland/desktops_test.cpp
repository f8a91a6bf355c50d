// SPDX-License-Identifier: MIT
// The game on the Wayland desktops of GNOME and KDE Plasma, started as from the desktop and
// played with keys that come through the compositor, as a player's keyboard's do.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "checks.h"
#include "desktop.h"
#include "expected.h"
#include "rig.h"

// The score that the status line of the game's picture reads, up to 2000, or -1.
static int ScoreShown(const Shot &picture)
{
   for (int score = 0; score <= 2000; score += 10)
      if (Picture::Play(score, 10, 280, 300, 435).Differences(picture, 0, 0, 1, 8, 0, 100) == 0)
         return score;
   return -1;
}

// Whether the monitor shows the game's picture filling it, scaled and centred on black, and that
// picture passes the check.
template <class Check>
static bool ShowsFilled(const Shot &s, Check check)
{
   Placement at = Filling(s.w, s.h);
   return LitOutside(s, at) == 0 && check(Unscaled(s, at));
}

// Holds a key down through the compositor until the screen shows what it should, at most for
// `seconds`: the game looks at the keys once a frame, and a frame can be long on a busy desktop.
// On failure the last screenshot is kept in the test's folder, named after the step.
template <class Check>
static bool HoldUntil(Desktop &desktop, int code, Check check, double seconds,
                      const std::string &step)
{
   bool shown = false;
   desktop.Down(code);
   desktop.WaitScreen([&](const Shot &s) { return ShowsFilled(s, check); }, seconds, &shown);
   desktop.Up(code);
   if (!shown)
      desktop.KeepLastScreen("wayland-" + step + ".png");
   return shown;
}

// Starts the game as from the desktop and waits for its title filling the monitor.
static ::testing::AssertionResult StartFilled(Desktop &desktop, Rig &rig, const std::string &step)
{
   GameSetup from_the_desktop;
   from_the_desktop.env = desktop.SessionEnv();
   rig.StartGame(from_the_desktop);
   bool shown = false;
   desktop.WaitScreen(
      [&](const Shot &s) {
         return ShowsFilled(s, [](const Shot &p) { return Picture::Title().Differences(p) == 0; });
      },
      30, &shown);
   if (shown)
      return ::testing::AssertionSuccess();
   desktop.KeepLastScreen("wayland-" + step + ".png");
   return ::testing::AssertionFailure() << "no title filling the monitor (" << step << ")\n"
                                        << rig.GameOutput();
}

// What the game leaves behind once it has ended: no window, the monitor's modes as before.
static void ExpectLeftAsBefore(Desktop &desktop, Rig &rig, const std::string &modes,
                               const std::string &how)
{
   // The X server takes the windows of a client away once it sees the connection closed.
   double end = Rig::Now() + 5;
   while (rig.HasWindow("--class", "rudevadud") && Rig::Now() < end)
      Rig::Sleep(0.05);
   EXPECT_FALSE(rig.HasWindow("--class", "rudevadud")) << "a window is left after " << how;
   EXPECT_EQ(desktop.Modes(), modes) << "the monitor's modes changed after " << how;
}

// The game started from the desktop fills the monitor, scaled and centred: its title, then
// Enter, a held Right, Space and Escape through the compositor; then two more starts, ended by
// a termination request and by SIGKILL. None of them leaves a window or a changed mode behind.
static void PlayFromTheDesktop(Desktop &desktop)
{
   // The desktop's X display is reached with the cookie a program started there has.
   for (const std::string &setting : desktop.SessionEnv())
      if (setting.rfind("XAUTHORITY=", 0) == 0)
         setenv("XAUTHORITY", setting.c_str() + 11, 1);
   Rig rig(desktop.XDisplay(), Desktop::W, Desktop::H);
   const std::string modes = desktop.Modes();
   ASSERT_FALSE(modes.empty()) << "the desktop's X display shows no monitor";

   ASSERT_TRUE(StartFilled(desktop, rig, "title"));
   EXPECT_TRUE(HoldUntil(
      desktop, evdev::ENTER,
      [](const Shot &p) { return Picture::Play(0, 10, 280, 300, 435).Differences(p) == 0; }, 10,
      "enter"))
      << "Enter did not start a match";
   // Measured on the screenshot itself: the wall spans the scaled picture's width, centred.
   Placement at = Filling(Desktop::W, Desktop::H);
   std::pair<int, int> wall = LitSpan(desktop.Screen(), at.y + at.h * 50 / 480);
   EXPECT_NEAR(wall.second - wall.first + 1, at.w, 2) << "the wall is not as wide as the picture";
   EXPECT_NEAR(wall.first + wall.second + 1, Desktop::W, 2) << "the wall is not centred";
   EXPECT_TRUE(HoldUntil(
      desktop, evdev::RIGHT, [](const Shot &p) { return PaddleLeft(p) > 280; }, 10, "right"))
      << "a held Right did not move the paddle";
   // The ball goes straight up from the paddle into the wall: points on the score line (a
   // screenshot on a busy desktop can come after a second brick, or after a ball relaunched).
   EXPECT_TRUE(HoldUntil(
      desktop, evdev::SPACE, [](const Shot &p) { return ScoreShown(p) > 0; }, 10, "space"))
      << "Space did not launch the ball into a brick";
   desktop.Down(evdev::ESC);
   int status = rig.WaitGame(10);
   desktop.Up(evdev::ESC);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
   ExpectLeftAsBefore(desktop, rig, modes, "Escape");

   for (int signal : {SIGTERM, SIGKILL}) {
      std::string how = signal == SIGTERM ? "SIGTERM" : "SIGKILL";
      ASSERT_TRUE(StartFilled(desktop, rig, "title-" + how));
      rig.SignalGame(signal);
      status = rig.WaitGame(10);
      EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal)
         << how << ": " << status << "\n" << rig.GameOutput();
      ExpectLeftAsBefore(desktop, rig, modes, how);
   }
}

TEST(WaylandDesktops, GnomeShellShowsTheGameFullScreenScaledAndItsKeysPlayIt)
{
   GnomeShell gnome;
   PlayFromTheDesktop(gnome);
}

TEST(WaylandDesktops, PlasmaShowsTheGameFullScreenScaledAndItsKeysPlayIt)
{
   Plasma plasma;
   PlayFromTheDesktop(plasma);
}
