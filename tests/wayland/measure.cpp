// SPDX-License-Identifier: MIT
// Counts over many starts of the game on a fresh GNOME Shell how often its picture is never
// shown; not part of the suite: tools/measure-gnome.sh runs it, several desktops at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "checks.h"
#include "desktop.h"
#include "expected.h"
#include "rig.h"

// A player gives up long before: a title not shown by then is never shown (40 s and more seen).
constexpr double SHOWN_WAIT_S = 20;  // s, for the title to fill the monitor after the start

// The number of starts asked for (RUDEVADUD_MEASURE_RUNS, 10 by default).
static int Runs()
{
   const char *runs = std::getenv("RUDEVADUD_MEASURE_RUNS");
   return runs ? std::atoi(runs) : 10;
}

// Whether a screenshot shows the title filling the monitor, scaled and centred on black.
static bool TitleFills(const Shot &s)
{
   Placement at = Filling(s.w, s.h);
   return LitOutside(s, at) == 0 && Picture::Title().Differences(Unscaled(s, at)) == 0;
}

// Each start on a shell of its own, started as the GNOME test starts it: the test reaches the
// shell's X display first, then starts the game from the desktop and looks for its title through
// the compositor; Escape through the compositor must then end it with status 0.
TEST(Measure, DISABLED_GnomeShellShowsTheGame)
{
   int runs = 0, shown = 0, blank = 0, unquit = 0, nodesktop = 0;
   std::string statuses;
   for (int run = 0; run < Runs(); run++) {
      runs++;
      try {
         GnomeShell gnome;
         for (const std::string &setting : gnome.SessionEnv())
            if (setting.rfind("XAUTHORITY=", 0) == 0)
               setenv("XAUTHORITY", setting.c_str() + 11, 1);
         if (gnome.Modes().empty()) {
            nodesktop++;
            continue;
         }
         Rig rig(gnome.XDisplay(), Desktop::W, Desktop::H);
         GameSetup from_the_desktop;
         from_the_desktop.env = gnome.SessionEnv();
         rig.StartGame(from_the_desktop);
         bool held = false;
         gnome.WaitScreen(TitleFills, SHOWN_WAIT_S, &held);
         if (held) {
            shown++;
         } else {
            blank++;
            gnome.KeepLastScreen("measure-blank-" + std::to_string(getpid()) + "-" +
                                 std::to_string(run) + ".png");
         }
         gnome.Down(evdev::ESC);
         int status = rig.WaitGame(10);
         gnome.Up(evdev::ESC);
         if (!ExitedWith(status, 0)) {
            unquit++;
            statuses += " " + std::to_string(status);
            rig.SignalGame(SIGKILL);
            rig.WaitGame(10);
         }
      } catch (const std::exception &e) {
         nodesktop++;
         std::fprintf(stderr, "no desktop: %s\n", e.what());
      }
   }
   std::printf("measured|gnome %dx%d|%d|%d|%d|%d|%d|%s\n", Desktop::W, Desktop::H, runs, shown,
               blank, unquit, nodesktop, statuses.c_str());
   std::fflush(stdout);
}
