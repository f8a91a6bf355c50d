// SPDX-License-Identifier: MIT
// The game on the Wayland desktops of GNOME, KDE Plasma, sway, cage and Weston, started as from the
// desktop and played with keys that come through the compositor, as a player's keyboard's do.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "checks.h"
#include "desktop.h"
#include "expected.h"
#include "rig.h"
#include "virtual_keyboard.h"

// The score that the status line of the game's picture reads, up to 2000, or -1.
static int ScoreShown(const Shot &picture)
{
   for (int score = 0; score <= 2000; score += 10)
      if (Picture::Play(score, 10).Differences(picture, 0, 0, 1, 8, 0, 100) == 0)
         return score;
   return -1;
}

// One monitor's part of a screenshot of the monitors side by side, its left edge at `left`.
static Shot Monitor(const Shot &s, int left)
{
   Shot m;
   m.w = Desktop::W;
   m.h = Desktop::H;
   m.rgb.resize(size_t(m.w) * m.h * 3);
   for (int y = 0; y < m.h; y++)
      std::copy_n(&s.rgb[(size_t(y) * s.w + left) * 3], size_t(m.w) * 3, &m.rgb[size_t(y) * m.w * 3]);
   return m;
}

// Whether the screenshot shows the game's picture filling the monitor whose left edge is at
// `left` (of the monitors side by side), scaled and centred on black, and that picture passes
// the check.
template <class Check>
static bool ShowsFilled(const Shot &s, Check check, int left)
{
   Shot monitor = Monitor(s, left);
   Placement at = Filling(monitor.w, monitor.h);
   return LitOutside(monitor, at) == 0 && check(Unscaled(monitor, at));
}

// Where the game's picture stands on the screen unscaled, whole and to the pixel: the screen
// position of its top-left corner. Each white pixel of the screen is tried as the picture's first
// white one.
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

// Holds a key down through the compositor until the game's picture filling the monitor at `left`
// passes the check, at most for `seconds`: the game looks at the keys once a frame, and a frame
// can be long on a busy desktop. On failure the last screenshot is kept in the test's folder,
// named after the step.
template <class Check>
static bool HoldUntil(Desktop &desktop, int code, Check check, double seconds,
                      const std::string &step, int left = 0)
{
   bool shown = false;
   desktop.Down(code);
   desktop.WaitScreen([&](const Shot &s) { return ShowsFilled(s, check, left); }, seconds, &shown);
   desktop.Up(code);
   if (!shown)
      desktop.KeepLastScreen("wayland-" + step + ".png");
   return shown;
}

static bool TitleShown(const Shot &picture)
{
   return Picture::Title().Differences(picture) == 0;
}

static bool MatchStarted(const Shot &picture)
{
   return Picture::Play(0, 10).Differences(picture) == 0;
}

// Waits for the game's title filling a monitor; the left edge of that monitor goes to `left`.
static ::testing::AssertionResult TitleFills(Desktop &desktop, Rig &rig, const std::string &step,
                                             int *left = nullptr)
{
   int found = -1;
   bool shown = false;
   desktop.WaitScreen(
      [&](const Shot &s) {
         for (int x = 0; x < s.w; x += Desktop::W)
            if (ShowsFilled(s, TitleShown, x))
               return found = x, true;
         return false;
      },
      30, &shown);
   if (left)
      *left = found;
   if (shown)
      return ::testing::AssertionSuccess();
   desktop.KeepLastScreen("wayland-" + step + ".png");
   return ::testing::AssertionFailure() << "no title filling a monitor (" << step << ")\n"
                                        << rig.GameOutput();
}

// Reaches the desktop's X display with the cookie a program started there has, and says what
// modes its monitors show. Asked before the game starts, which makes the test the desktop's
// first X program, as a session's own X services are: a shell started a moment ago starts its
// Xwayland for that first program, and a game that came first was at times never shown.
static std::string ReachTheDesktopsDisplay(const Desktop &desktop)
{
   for (const std::string &setting : desktop.SessionEnv())
      if (setting.rfind("XAUTHORITY=", 0) == 0)
         setenv("XAUTHORITY", setting.c_str() + 11, 1);
   return desktop.Modes();
}

// Starts the game as from the desktop and waits for its title filling a monitor.
static ::testing::AssertionResult StartFilled(Desktop &desktop, Rig &rig, const std::string &step,
                                              int *left = nullptr)
{
   GameSetup from_the_desktop;
   from_the_desktop.env = desktop.SessionEnv();
   rig.StartGame(from_the_desktop);
   return TitleFills(desktop, rig, step, left);
}

// Reaches the desktop's X display, then starts the game as from the desktop and waits for its
// title filling a monitor, as StartFilled.
static ::testing::AssertionResult ReachAndStart(Desktop &desktop, Rig &rig, int *left = nullptr)
{
   if (ReachTheDesktopsDisplay(desktop).empty())
      return ::testing::AssertionFailure() << "the desktop's X display tells no modes";
   return StartFilled(desktop, rig, "title", left);
}

// Escape through the compositor ends the game with status 0.
static void EscapeEnds(Desktop &desktop, Rig &rig)
{
   desktop.Down(evdev::ESC);
   int status = rig.WaitGame(10);
   desktop.Up(evdev::ESC);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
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
   const std::string modes = ReachTheDesktopsDisplay(desktop);
   Rig rig(desktop.XDisplay(), Desktop::W, Desktop::H);
   ASSERT_EQ(modes, std::to_string(Desktop::W) + "x" + std::to_string(Desktop::H) + "+0+0 ")
      << "the desktop's X display does not show its one monitor";

   ASSERT_TRUE(StartFilled(desktop, rig, "title"));
   EXPECT_TRUE(rig.HasWindow("--class", "rudevadud")) << "the game's window is not found";
   EXPECT_TRUE(HoldUntil(desktop, evdev::ENTER, MatchStarted, 10, "enter"))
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
   EscapeEnds(desktop, rig);
   ExpectLeftAsBefore(desktop, rig, modes, "Escape");

   for (int signal : {SIGTERM, SIGKILL}) {
      std::string how = signal == SIGTERM ? "SIGTERM" : "SIGKILL";
      ASSERT_TRUE(StartFilled(desktop, rig, "title-" + how));
      rig.SignalGame(signal);
      int status = rig.WaitGame(10);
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

TEST(WaylandDesktops, SwayShowsTheGameFullScreenScaledAndItsKeysPlayIt)
{
   Sway sway;
   PlayFromTheDesktop(sway);
}

// A second keyboard with a keymap of its own, as a player's other keyboard or layout: sway hands
// its keymap to Xwayland with its first key, after keys of the first keyboard. Here wtype's kind
// of keymap, only the keys it sends: Return on the key that the first keyboard has as Escape.
// Not run with the others: it fails today. The game takes that first key by the first keyboard's
// keymap, and ends; the X server's own keymap still has Escape there when the key is delivered
// (the library's key table built anew at that key still reads Escape), and a keymap handed over
// half a second before its first key is followed. Run it with --gtest_also_run_disabled_tests.
TEST(WaylandDesktops, DISABLED_SwayAKeyboardWithAnotherKeymapPlaysTheGame)
{
   Sway sway;
   Rig rig(sway.XDisplay(), Desktop::W, Desktop::H);
   ASSERT_TRUE(ReachAndStart(sway, rig));
   VirtualKeyboard other(sway.WaylandSocket(), R"(xkb_keymap {
      xkb_keycodes { minimum = 8; maximum = 10; <K1> = 9; };
      xkb_types { include "complete" };
      xkb_compatibility { include "complete" };
      xkb_symbols { key <K1> { [ Return ] }; };
   };)");
   // Plugged in a while before; the player types on the first keyboard, then on the other.
   Rig::Sleep(1);
   sway.Press(evdev::LEFT_SHIFT);
   Rig::Sleep(1);
   bool started = false;
   other.Key(evdev::ESC, true);
   sway.WaitScreen([](const Shot &s) { return ShowsFilled(s, MatchStarted, 0); }, 10, &started);
   other.Key(evdev::ESC, false);
   if (!started)
      sway.KeepLastScreen("wayland-other-keymap.png");
   EXPECT_TRUE(started) << "the other keyboard's Return did not start a match\n"
                        << rig.GameOutput();
   // Taken as the key the first keymap has there, it would have ended the game.
   EXPECT_TRUE(rig.GameRunning()) << "the other keyboard's Return ended the game";
   EscapeEnds(sway, rig);
}

TEST(WaylandDesktops, CageShowsTheGameFullScreenScaledAndItsKeysPlayIt)
{
   Cage cage;
   PlayFromTheDesktop(cage);
}

TEST(WaylandDesktops, WestonShowsTheGameFullScreenScaledAndItsKeysPlayIt)
{
   Weston weston;
   PlayFromTheDesktop(weston);
}

// Super+F, the shell's key for full screen, takes the game out of it, into its 640 x 480 window,
// and back; and once the overview has had the keyboard and closed, the game has it again.
TEST(WaylandDesktops, GnomeShellLeavingFullScreenAndComingBackKeepsThePictureAndTheKeys)
{
   GnomeShell gnome;
   Rig rig(gnome.XDisplay(), Desktop::W, Desktop::H);
   ASSERT_TRUE(ReachAndStart(gnome, rig));
   auto super_f = [&] {
      gnome.Down(evdev::LEFT_META);
      gnome.Press(evdev::F);
      gnome.Up(evdev::LEFT_META);
   };
   super_f();
   int ox = -1, oy = -1;
   bool shown = false;
   gnome.WaitScreen([&](const Shot &s) { return Find(Picture::Title(), s, &ox, &oy); }, 10,
                    &shown);
   if (!shown)
      gnome.KeepLastScreen("wayland-windowed.png");
   EXPECT_TRUE(shown) << "out of full screen, no 640 x 480 title in a window";
   super_f();
   EXPECT_TRUE(TitleFills(gnome, rig, "full-screen-again"));

   gnome.Press(evdev::LEFT_META);
   for (double end = Rig::Now() + 10; !gnome.OverviewActive() && Rig::Now() < end;)
      Rig::Sleep(0.05);
   EXPECT_TRUE(gnome.OverviewActive()) << "Super did not open the overview";
   gnome.Press(evdev::ESC);
   for (double end = Rig::Now() + 10; gnome.OverviewActive() && Rig::Now() < end;)
      Rig::Sleep(0.05);
   EXPECT_TRUE(HoldUntil(gnome, evdev::ENTER, MatchStarted, 10, "enter-after-overview"))
      << "after the overview, Enter did not reach the game";
   EscapeEnds(gnome, rig);
}

// With two monitors the game fills one of them, the one it was placed on, and plays there.
TEST(WaylandDesktops, GnomeShellWithTwoMonitorsFillsOneOfThem)
{
   GnomeShell gnome(2);
   Rig rig(gnome.XDisplay(), 2 * Desktop::W, Desktop::H);
   int left = -1;
   ASSERT_TRUE(ReachAndStart(gnome, rig, &left));
   EXPECT_TRUE(HoldUntil(gnome, evdev::ENTER, MatchStarted, 10, "enter", left))
      << "Enter did not start a match on that monitor";
   EscapeEnds(gnome, rig);
}
