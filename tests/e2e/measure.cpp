// SPDX-License-Identifier: MIT
// Counts over many starts of how the game ends when requests race its start, its sound server,
// a display that holds its start and Reset's pause; not part of the suite: tools/measure-ends.sh
// runs them, several at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "checks.h"
#include "expected.h"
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

// Starts the game; whether its title showed within the given time.
static bool StartAtTitle(Rig &rig, double seconds)
{
   rig.StartGame();
   bool shown = false;
   rig.WaitScreen(ShowsTitle, seconds, &shown);
   return shown;
}

// Escape 0.3 s into a match whose ball is launched (the sound server stopped first where asked),
// waited for up to the given time; prints how long the game took to end, and gives its status.
static int EscapeInPlay(Rig &rig, bool stop_audio, double seconds)
{
   rig.Hold("Return");
   rig.Hold("space");
   if (stop_audio)
      rig.StopAudio();
   Rig::Sleep(0.3);
   double pressed = Rig::Now();
   int status = QuitWithEscape(rig, seconds);
   std::printf("escape to exit %.0f ms\n", (Rig::Now() - pressed) * 1000);
   return status;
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
      bool shown = StartAtTitle(rig, 10);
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
      bool shown = StartAtTitle(rig, 5);
      int status = EscapeInPlay(rig, true, 3);
      tally.Note(status, shown && ExitedWith(status, 0));
   }
}

// A speed, not a fault: how soon Escape in play ends the game, over the runs.
TEST(Measure, DISABLED_EscapeToExit)
{
   Tally tally("Escape in play: status 0");
   Rig rig;
   for (int run = 0; run < Runs(); run++) {
      bool shown = StartAtTitle(rig, 10);
      int status = EscapeInPlay(rig, false, 10);
      tally.Note(status, shown && ExitedWith(status, 0));
   }
}

// The ways a start is held inside the library by its display.
enum class Hold { STOPPED, GRABBED, SILENT };

// One SIGTERM at 0.2 to 0.8 s into a start that the display holds: fine where the game ends by it
// within 1 s. The silent display takes connections and never answers (Xlib then waits for ever).
static void RequestsInAHeldStart(Hold hold, const char *what)
{
   AllowCores();
   Tally tally(what);
   Rig rig;
   int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   std::string silent_name;
   for (int number = 400; number < 900 && silent_name.empty(); number++) {
      sockaddr_in at = {};
      at.sin_family = AF_INET;
      at.sin_port = htons(uint16_t(6000 + number));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(silent, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && listen(silent, 64) == 0)
         silent_name = "127.0.0.1:" + std::to_string(number);
   }
   ASSERT_FALSE(silent_name.empty());
   GameSetup setup;
   if (hold == Hold::SILENT)
      setup.env.push_back("DISPLAY=" + silent_name);
   for (int run = 0; run < Runs(); run++) {
      if (hold == Hold::STOPPED)
         rig.Display().Stop();
      if (hold == Hold::GRABBED)
         rig.Display().Grab();
      rig.StartGame(setup);
      Rig::Sleep(Between(0.2, 0.8));
      double sent = Rig::Now();
      rig.SignalGame(SIGTERM);
      int status = rig.WaitGame(5);
      double took = Rig::Now() - sent;
      rig.Display().Continue();
      if (hold == Hold::GRABBED)
         rig.Display().Ungrab();
      std::printf("request to end %.0f ms\n", took * 1000);
      tally.Note(status, EndedBy(status, SIGTERM) && took < 1);
      rig.SignalGame(SIGKILL);
      rig.WaitGame(5);
   }
   close(silent);
}

TEST(Measure, DISABLED_RequestsInAStartOnAStoppedServer)
{
   RequestsInAHeldStart(Hold::STOPPED, "SIGTERM in a start on a stopped X server, within 1 s");
}

TEST(Measure, DISABLED_RequestsInAStartOnAGrabbedServer)
{
   RequestsInAHeldStart(Hold::GRABBED, "SIGTERM in a start on a grabbed X server, within 1 s");
}

TEST(Measure, DISABLED_RequestsInAStartOnASilentDisplay)
{
   RequestsInAHeldStart(Hold::SILENT, "SIGTERM in a start on a display that never answers, "
                                      "within 1 s");
}

// Whether the ball is seen above its resting place on the paddle: launched.
static bool BallRising(const Shot &s)
{
   for (int y = 102; y < 425; y++)
      for (int x = 0; x < 640; x++)
         if (s.At(x, y) == WHITE)
            return true;
   return false;
}

// Enter on the title, then loses all ten balls, each sent up the right wall's column (knocking
// out its bricks from the bottom up) and missed; whether the game-over screen was shown.
static bool LoseAMatch(Rig &rig)
{
   constexpr double WAIT = 20;  // s for each step, however busy the machine
   bool shown = false;
   rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, WAIT, &shown);
   int score = 0;
   for (int ball = 1; shown && ball <= 10; ball++) {
      rig.HoldUntil("Right", [](const Shot &s) { return PaddleLeft(s) == 600; }, WAIT, &shown);
      if (shown)
         rig.HoldUntil("space", BallRising, WAIT, &shown);
      if (shown)
         rig.HoldUntil(
            "Left", [](const Shot &s) { return PaddleLeft(s) >= 0 && PaddleLeft(s) <= 560; },
            WAIT, &shown);
      score += ball <= 5 ? 10 * ball : 0;
      if (shown && ball < 10)
         rig.WaitScreen([=](const Shot &s) { return ShowsStatus(s, score, 10 - ball); }, WAIT,
                        &shown);
   }
   Picture over = Picture::GameOver(score);
   if (shown)
      rig.WaitScreen(
         [&](const Shot &s) {
            return over.Differences(s, 0, 0, 0, 299) == 0 &&
                   over.Differences(s, 0, 0, 308, 399) == 0 &&
                   over.Differences(s, 0, 0, 408, 479) == 0;
         },
         WAIT, &shown);
   return shown;
}

// A termination request 0.1 to 1.8 s into Reset's 2 s pause (Enter on the game-over screen):
// fine where the game ends by it within 100 ms.
TEST(Measure, DISABLED_RequestsDuringTheResetPause)
{
   AllowCores();
   Tally tally("SIGTERM 0.1 to 1.8 s into Reset's pause, within 100 ms");
   Rig rig;
   for (int run = 0; run < Runs(); run++) {
      bool shown = StartAtTitle(rig, 20) && LoseAMatch(rig);
      if (!shown) {
         std::printf("no game-over screen\n");
         tally.Note(-2, false);
         rig.SignalGame(SIGKILL);
         rig.WaitGame(5);
         continue;
      }
      rig.Down("Return");
      double pressed = Rig::Now();
      Rig::Sleep(0.05);
      rig.Up("Return");
      Rig::Sleep(Between(0.1, 1.8) - (Rig::Now() - pressed));
      double sent = Rig::Now();
      rig.SignalGame(SIGTERM);
      int status = rig.WaitGame(5);
      double took = Rig::Now() - sent;
      std::printf("request to end %.0f ms, %.0f ms into the pause\n", took * 1000,
                  (sent - pressed) * 1000);
      tally.Note(status, EndedBy(status, SIGTERM) && took < 0.1);
      rig.SignalGame(SIGKILL);
      rig.WaitGame(5);
   }
}
