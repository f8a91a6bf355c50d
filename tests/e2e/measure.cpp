// SPDX-License-Identifier: MIT
// Counts over many starts of how the game ends when requests race its start and its sound
// server; not part of the suite: tools/measure-ends.sh runs them, several at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "checks.h"
#include "rig.h"

// How the runs of one kind ended.
struct Tally {
   const char *kind;  // what was tried
   int runs = 0;      // runs made
   int fine = 0;      // ended as they must
   int cores = 0;     // ended with a core, or by a fault's signal (SIGSEGV, SIGABRT...)
   int hangs = 0;     // still running at the bound
   int other = 0;     // ended otherwise: by another status or signal
   std::string seen;  // the statuses of the runs not fine

   explicit Tally(const char *what) : kind(what) {}

   // Notes one run's end: `status` as the rig gives it, fine if `expected` holds.
   void Note(int status, bool expected)
   {
      runs++;
      if (expected) {
         fine++;
         return;
      }
      seen += " " + std::to_string(status);
      if (status == -1)
         hangs++;
      else if (WIFSIGNALED(status) &&
               (WCOREDUMP(status) || WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT ||
                WTERMSIG(status) == SIGBUS))
         cores++;
      else
         other++;
   }
   ~Tally()
   {
      std::printf("measured|%s|%d|%d|%d|%d|%d|%s\n", kind, runs, fine, cores, hangs, other,
                  seen.c_str());
      std::fflush(stdout);
   }
};

// The number of runs asked for (RUDEVADUD_MEASURE_RUNS, 10 by default).
static int Runs()
{
   const char *runs = std::getenv("RUDEVADUD_MEASURE_RUNS");
   return runs ? std::atoi(runs) : 10;
}

// Cores are made where the game leaves one, so that they can be counted.
static void AllowCores()
{
   struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
   setrlimit(RLIMIT_CORE, &unlimited);
}

// Ended by the given signal, without a core.
static bool EndedBy(int status, int signal)
{
   return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal && !WCOREDUMP(status);
}

// The runs' random times, seeded apart in each process.
static std::mt19937 &Random()
{
   static std::mt19937 random{unsigned(getpid())};
   return random;
}

// A uniformly random time in seconds between two bounds.
static double Between(double from, double to)
{
   return std::uniform_real_distribution<double>(from, to)(Random());
}

TEST(Measure, DISABLED_EarlyRequests)
{
   AllowCores();
   Tally tally("TERM, INT or HUP at 0 to 150 ms");
   const int signals[] = {SIGTERM, SIGINT, SIGHUP};
   Rig rig;
   for (int run = 0; run < Runs(); run++) {
      int signal = signals[run % 3];
      rig.StartGame();
      Rig::Sleep(Between(0, 0.150));
      rig.SignalGame(signal);
      int status = rig.WaitGame(5);
      tally.Note(status, EndedBy(status, signal));
      rig.SignalGame(SIGKILL);
      rig.WaitGame(5);
   }
}

TEST(Measure, DISABLED_EarlyIgnoredInterrupts)
{
   AllowCores();
   Tally tally("an ignored SIGINT at 0 to 150 ms, then the game plays on");
   Rig rig;
   GameSetup ignoring;
   ignoring.ignore_interrupt = true;
   for (int run = 0; run < Runs(); run++) {
      rig.StartGame(ignoring);
      Rig::Sleep(Between(0, 0.150));
      rig.SignalGame(SIGINT);
      int status = rig.WaitGame(2);
      bool playing = status == -1;
      if (playing) {
         rig.SignalGame(SIGTERM);
         status = rig.WaitGame(5);
      }
      tally.Note(playing ? -1 : status, playing && EndedBy(status, SIGTERM));
      rig.SignalGame(SIGKILL);
      rig.WaitGame(5);
   }
}

TEST(Measure, DISABLED_QuitsWithAResumingServer)
{
   AllowCores();
   Tally tally("Escape on the title, the stopped server resumed 0 to 35 ms later");
   for (int run = 0; run < Runs(); run++) {
      Rig rig;
      rig.StopAudio();
      rig.StartGame();
      bool shown = false;
      rig.WaitScreen(ShowsTitle, 10, &shown);
      rig.Down("Escape");
      Rig::Sleep(Between(0, 0.035));
      rig.ContinueAudio();
      int status = rig.WaitGame(5);
      rig.Up("Escape");
      tally.Note(status, shown && ExitedWith(status, 0));
   }
}

TEST(Measure, DISABLED_RequestsRacingAResumingServer)
{
   AllowCores();
   Tally tally("SIGTERM at 1 s, the stopped server resumed -5 to +10 ms from it");
   for (int run = 0; run < Runs(); run++) {
      Rig rig;
      rig.StopAudio();
      rig.StartGame();
      Rig::Sleep(1);
      double gap = Between(-0.005, 0.010);
      if (gap < 0) {
         rig.SignalGame(SIGTERM);
         Rig::Sleep(-gap);
         rig.ContinueAudio();
      } else {
         rig.ContinueAudio();
         Rig::Sleep(gap);
         rig.SignalGame(SIGTERM);
      }
      int status = rig.WaitGame(5);
      tally.Note(status, EndedBy(status, SIGTERM));
   }
}

TEST(Measure, DISABLED_EscapeWithAServerStoppedInPlay)
{
   AllowCores();
   Tally tally("Escape in play with the server stopped: status 0 within 3 s");
   for (int run = 0; run < Runs(); run++) {
      Rig rig;
      rig.StartGame();
      bool shown = false;
      rig.WaitScreen(ShowsTitle, 5, &shown);
      rig.Hold("Return");
      rig.Hold("space");
      rig.StopAudio();
      Rig::Sleep(0.3);
      double pressed = Rig::Now();
      int status = QuitWithEscape(rig, 3);
      double took = Rig::Now() - pressed;
      std::printf("escape to exit %.0f ms\n", took * 1000);
      tally.Note(status, shown && ExitedWith(status, 0));
   }
}

// A speed, not a fault: how soon Escape in play ends the game, over the runs.
TEST(Measure, DISABLED_EscapeToExit)
{
   Tally tally("Escape in play: status 0");
   Rig rig;
   for (int run = 0; run < Runs(); run++) {
      rig.StartGame();
      bool shown = false;
      rig.WaitScreen(ShowsTitle, 10, &shown);
      rig.Hold("Return");
      rig.Hold("space");
      Rig::Sleep(0.3);
      double pressed = Rig::Now();
      int status = QuitWithEscape(rig, 10);
      std::printf("escape to exit %.0f ms\n", (Rig::Now() - pressed) * 1000);
      tally.Note(status, shown && ExitedWith(status, 0));
   }
}
