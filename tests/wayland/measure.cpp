// SPDX-License-Identifier: MIT
// Counts over many starts of the game on a fresh GNOME Shell how often its picture is never
// shown; not part of the suite: tools/measure-gnome.sh runs it, several desktops at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "checks.h"
#include "desktop.h"
#include "expected.h"
#include "rig.h"

// As long as the GNOME test waits: a player gives up long before.
constexpr double SHOWN_WAIT_S = 30;  // s, for the title to fill the monitor after the start

// The number of starts asked for (RUDEVADUD_MEASURE_RUNS, 10 by default).
static int Runs()
{
   const char *runs = std::getenv("RUDEVADUD_MEASURE_RUNS");
   return runs ? std::atoi(runs) : 10;
}

// How many surfaces another client of the desktop keeps making and destroying while the game
// starts (RUDEVADUD_MEASURE_SURFACES), or 0 for none.
static int OtherSurfaces()
{
   const char *count = std::getenv("RUDEVADUD_MEASURE_SURFACES");
   return count ? std::atoi(count) : 0;
}

// Starts that other client, the helper beside this program; its process id.
static pid_t MakeOtherSurfaces(const std::string &folder)
{
   char self[4096];
   ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
   std::string path = length > 0 ? std::string(self, size_t(length)) : "";
   path = path.substr(0, path.rfind('/') + 1) + "wayland_surfaces";
   return Rig::Spawn({path, std::to_string(OtherSurfaces()), std::to_string(SHOWN_WAIT_S)},
                     {"WAYLAND_DISPLAY=wayland-0"}, "", folder + "/surfaces");
}

// Whether a screenshot shows the title filling the monitor, scaled and centred on black.
static bool TitleFills(const Shot &s)
{
   Placement at = Filling(s.w, s.h);
   return LitOutside(s, at) == 0 && Picture::Title().Differences(Unscaled(s, at)) == 0;
}

// Keeps what tells a start without a picture apart: the last screenshot, the shell's log, the
// game's output and where its threads wait, and the X side: the windows' tree and the properties
// of the game's window.
static void KeepBlank(const GnomeShell &gnome, const Rig &rig, const std::string &name)
{
   gnome.KeepLastScreen(name + ".png");
   std::ofstream(name + ".shell.log") << gnome.Log();
   std::ofstream(name + ".game.log") << rig.GameOutput();
   std::string stacks = "for p in $(pgrep -x rudevadud); do timeout 60 gdb -p $p -batch -ex "
                        "'thread apply all bt'; done >'" + name + ".stacks.txt' 2>&1";
   if (std::system(stacks.c_str()) != 0)
      std::fprintf(stderr, "the game's threads of %s were not all told\n", name.c_str());
   std::string x = "DISPLAY=" + gnome.XDisplay() + " timeout 10 ";
   std::string command = "{ " + x + "xwininfo -root -tree; for w in $(" + x +
                         "xdotool search --class rudevadud); do " + x + "xprop -id $w; " + x +
                         "xwininfo -id $w; done; } >'" + name + ".x.txt' 2>&1";
   if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "the X side of %s was not all told\n", name.c_str());
}

// The starts on one shell, as the GNOME test makes them: ended by Escape, by a termination
// request, by SIGKILL.
constexpr int ENDS[] = {0, SIGTERM, SIGKILL};

// Starts as the GNOME test makes them, three on each fresh shell: the test reaches the shell's X
// display first, then starts the game from the desktop and looks for its title through the
// compositor; the first start must end with status 0 on Escape through the compositor, the next
// two are ended by a termination request and by SIGKILL. The starts without a picture are told
// by their place among the three and by whether the game had a window ("blank@N:window").
// Another Wayland client can make surfaces meanwhile, as a desktop's programs do.
TEST(Measure, DISABLED_GnomeShellShowsTheGame)
{
   int runs = 0, shown = 0, blank = 0, unquit = 0, nodesktop = 0;
   std::string seen;
   for (int run = 0; run < Runs();) {
      bool counted = false;  // whether the start that failed is counted already
      try {
         GnomeShell gnome;
         for (const std::string &setting : gnome.SessionEnv())
            if (setting.rfind("XAUTHORITY=", 0) == 0)
               setenv("XAUTHORITY", setting.c_str() + 11, 1);
         if (gnome.Modes().empty())
            throw std::runtime_error("the shell's X display took no client");
         Rig rig(gnome.XDisplay(), Desktop::W, Desktop::H);
         for (size_t i = 0; i < std::size(ENDS) && run < Runs(); i++, run++) {
            runs++;
            counted = true;
            GameSetup from_the_desktop;
            from_the_desktop.env = gnome.SessionEnv();
            pid_t other = OtherSurfaces() > 0 ? MakeOtherSurfaces(rig.Folder()) : -1;
            rig.StartGame(from_the_desktop);
            bool held = false;
            gnome.WaitScreen(TitleFills, SHOWN_WAIT_S, &held);
            std::string others;
            if (other > 0) {
               kill(-other, SIGKILL);
               waitpid(other, nullptr, 0);
               others = ReadFile(rig.Folder() + "/surfaces.err");
            }
            if (others.find("keyboard entered") != std::string::npos)
               seen += " focus-to-the-other-client@" + std::to_string(i + 1);
            if (held) {
               shown++;
            } else {
               blank++;
               bool window = rig.HasWindow("--class", "rudevadud");
               seen += " blank@" + std::to_string(i + 1) + (window ? ":window" : ":no-window");
               std::string name =
                  "measure-blank-" + std::to_string(getpid()) + "-" + std::to_string(run);
               KeepBlank(gnome, rig, name);
               if (other > 0)
                  std::ofstream(name + ".surfaces.log") << others;
            }
            int status = -1;
            if (ENDS[i] == 0) {
               gnome.Down(evdev::ESC);
               status = rig.WaitGame(10);
               gnome.Up(evdev::ESC);
               if (!ExitedWith(status, 0)) {
                  unquit++;
                  seen += " escape:" + std::to_string(status);
               }
            }
            if (status == -1) {
               rig.SignalGame(ENDS[i] == 0 ? SIGKILL : ENDS[i]);
               rig.WaitGame(10);
            }
            counted = false;
            // As the test does between two starts: the game's window gone.
            for (double end = Rig::Now() + 5; rig.HasWindow("--class", "rudevadud") &&
                                              Rig::Now() < end;)
               Rig::Sleep(0.05);
         }
      } catch (const std::exception &e) {
         if (!counted)
            runs++;
         run++, nodesktop++;
         std::fprintf(stderr, "no desktop: %s\n", e.what());
      }
   }
   std::printf("measured|gnome %dx%d|%d|%d|%d|%d|%d|%s\n", Desktop::W, Desktop::H, runs, shown,
               blank, unquit, nodesktop, seen.c_str());
   std::fflush(stdout);
}

// The key-to-screen latency of the game on a fresh GNOME Shell, to its Xwayland window, as
// bench/latency.sh measures it on Xvfb (BENCH_DESKTOP=gnome runs this): the game started from the
// desktop, its title seen through the compositor, then bench/key_latency (RUDEVADUD_KEY_LATENCY)
// on the shell's X display, watching the game's window, with its arguments from
// RUDEVADUD_KEY_LATENCY_ARGS ("PRESSES HELD_SECONDS OUTPUT_FOLDER"). Its keys go through XTest
// into Xwayland, below the compositor, and the updates are read back from the window there.
TEST(Measure, DISABLED_KeyLatencyOnGnomeShell)
{
   const char *tool = std::getenv("RUDEVADUD_KEY_LATENCY");
   const char *arguments = std::getenv("RUDEVADUD_KEY_LATENCY_ARGS");
   ASSERT_TRUE(tool && arguments) << "RUDEVADUD_KEY_LATENCY and RUDEVADUD_KEY_LATENCY_ARGS";
   GnomeShell gnome;
   for (const std::string &setting : gnome.SessionEnv())
      if (setting.rfind("XAUTHORITY=", 0) == 0)
         setenv("XAUTHORITY", setting.c_str() + 11, 1);
   Rig rig(gnome.XDisplay(), Desktop::W, Desktop::H);
   GameSetup from_the_desktop;
   from_the_desktop.env = gnome.SessionEnv();
   rig.StartGame(from_the_desktop);
   bool held = false;
   gnome.WaitScreen(TitleFills, SHOWN_WAIT_S, &held);
   ASSERT_TRUE(held) << "the title never filled the monitor\n" << rig.GameOutput();
   unsigned long window = rig.WindowId("--class", "^Rudevadud$");
   ASSERT_NE(window, 0u) << "no window of the game's";
   std::string command = "DISPLAY=" + gnome.XDisplay() + " timeout 600 '" + tool + "' " +
                         arguments + " " + std::to_string(window);
   EXPECT_EQ(std::system(command.c_str()), 0) << command;
   gnome.Down(evdev::ESC);
   int status = rig.WaitGame(10);
   gnome.Up(evdev::ESC);
   if (status == -1) {
      rig.SignalGame(SIGKILL);
      rig.WaitGame(10);
   }
   EXPECT_TRUE(ExitedWith(status, 0)) << status;
}
