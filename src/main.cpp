// SPDX-License-Identifier: MIT
// The program shell: start-up, the frame loop with its pause, and shutdown.
#include "main.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "draw.h"
#include "game.h"
#include "input.h"
#include "platform.h"
#include "sound.h"

constexpr int FRAME_PAUSE_MS = 10;   // ms, pause at the end of every frame
constexpr int SOUND_WAIT_MS = 3000;  // ms, longest wait for the sound driver; then silence
constexpr int SOUND_END_WAIT_MS = 2000;  // ms, longest wait for its removal at the end
constexpr int SOUND_END_WAIT_ON_REQUEST_MS = 400;  // ms, the same after a termination request
constexpr int STOP_BOUND_MS = 800;  // ms from a termination request to the end, whatever hangs

BITMAP *buffer = nullptr;

static bool library_left = false;  // the library was left running under a sound driver call
static std::atomic<int> stop_signal{0};  // the termination request received, or 0

// Ends the process with a status: through exit() where the library is down or never started, at
// once where it was left running, whose exit handler (run by exit()) would take it down.
[[noreturn]] static void End(int status)
{
   if (library_left) {
      std::fflush(nullptr);
      std::_Exit(status);
   }
   std::exit(status);
}

// Shuts the library down, only where no call of the sound driver may still run inside it. An
// installation given up on (a sound server that did not answer), or a removal that does not end
// in time (one that stopped answering in play), is inside the driver's code and state, which
// allegro_exit frees and unloads under it: the call then crashes. So there the screen and the
// keyboard are given back, the library is left as it is, and End() ends the process without it.
static void EndLibrary()
{
   LeaveMonitor();
   // After a termination request the wait is short enough for the screen to be given back
   // before the requests' bound ends the process.
   if (RemoveSoundWithin(stop_signal ? SOUND_END_WAIT_ON_REQUEST_MS : SOUND_END_WAIT_MS)) {
      allegro_exit();
      return;
   }
   set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
   remove_keyboard();
   library_left = true;
}

// Says on stderr in one line what could not be had and why (the library's reason where it gives
// one), shuts the library down if it started, and exits with status 1.
[[noreturn]] static void Fail(const char *what, const char *reason, bool library_started)
{
   std::fprintf(stderr, "rudevadud: %s: %s\n", what, allegro_error[0] ? allegro_error : reason);
   if (library_started)
      EndLibrary();
   End(1);
}

// Tries 640 x 480 full screen (where asked), then a 640 x 480 window, at the current colour depth.
static bool SetMode(bool full_screen)
{
   return (full_screen && set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, PLAY_W, PLAY_H, 0, 0) == 0) ||
          set_gfx_mode(GFX_AUTODETECT_WINDOWED, PLAY_W, PLAY_H, 0, 0) == 0;
}

// Opens the video mode at the library's default depth, else the desktop's, 32, 16 or 15 bits,
// each depth tried once; full screen first where asked, else only the window.
static bool OpenScreen(bool full_screen)
{
   std::vector<int> depths{get_color_depth()};
   for (int depth : {desktop_color_depth(), 32, 16, 15})
      if (depth > 0 && std::find(depths.begin(), depths.end(), depth) == depths.end())
         depths.push_back(depth);
   for (int depth : depths) {
      set_color_depth(depth);
      if (SetMode(full_screen))
         return true;
   }
   return false;
}

// The termination requests: interrupt, quit, terminate (also sent by the library's emergency-exit
// keys) and hang-up (a closing session).
constexpr int stop_signals[] = {
   SIGINT, SIGTERM,
#ifdef SIGQUIT
   SIGQUIT,
#endif
#ifdef SIGHUP
   SIGHUP,
#endif
};

static std::atomic<bool> library_started{false};  // the library's start has returned, handlers back

// Ends the program by the signal itself, with its default action, and without a core (SIGQUIT's
// default leaves one: a player's Ctrl+\\ in a terminal is a request to quit, like the others).
[[noreturn]] static void EndBySignal(int signal)
{
   NoCoreDump();
   std::signal(signal, SIG_DFL);
   HoldSignals(&signal, 1, false);
   std::raise(signal);
   std::_Exit(128 + signal);  // only where the signal could not end it
}

// Takes a termination request (on the requests' own thread). Until the library's start has
// returned nothing of the game is shown and the start may wait for ever on the display (a stopped
// or grabbed X server), so the request ends the program at once. From then on it is noted for
// the frame loop and ends the pause in progress; a second one, or the first again at its bound
// (a shutdown that hangs), ends the program at once.
static void TakeRequest(int signal)
{
   if (!library_started || stop_signal)
      EndOnGameThread(signal, EndBySignal);
   stop_signal = signal;
   EndPauses();
}

// Why the library could not start, where it gives no reason: what is seen wrong with the display,
// else no thread to be had for its input (a tight address space limit).
static std::string StartFailure()
{
   std::string problem = DisplayProblem();
   if (problem.empty())
      problem = ThreadProblem();
   return problem.empty() ? "the library gave no reason" : problem;
}

// Why the timer could not be installed, where the library gives no reason: its thread could not
// be started (a tight address space limit), or else no driver.
static std::string TimerFailure()
{
   std::string problem = ThreadProblem();
   return problem.empty() ? "no timer driver" : problem;
}

// Installs the sound driver, waiting only so long for a sound server that does not answer
// (without a driver the effects stay unloaded, so every play is skipped). A termination request
// meanwhile ends the game at once: the frame loop has not started.
static bool InstallSound()
{
   bool sound = InstallSoundWithin(SOUND_WAIT_MS, &stop_signal);
   if (stop_signal) {
      EndLibrary();
      EndBySignal(stop_signal);
   }
   return sound;
}

// Opens the 640 x 480 screen, the library's full screen where `full_screen`, else a window that
// is then made to fill the monitor; where none opens, the game ends.
static void ShowScreen(bool full_screen)
{
   set_window_title("Rudevadud");
   GuardScreenOpening(!full_screen, PLAY_W, PLAY_H);
   bool opened = OpenScreen(full_screen);
   EndScreenGuard();
   if (!opened)
      Fail("cannot set a 640 x 480 video mode", "refused full screen and windowed at every depth",
           true);
   if (!full_screen)
      FillMonitor(PLAY_W, PLAY_H);
}

void GameInit()
{
   // The termination requests are taken on a thread of their own from the first instruction on,
   // held back everywhere else: the library's start puts in its own handler, which shuts a
   // half-started library down from inside the signal, and it may wait for ever on the display.
   // The crashes are the game's to report, also once the library has put in its handler.
   HandRequests(stop_signals, std::size(stop_signals), TakeRequest, STOP_BOUND_MS);
   ReportCrashes();
   WatchDisplay();
   NameWindowClass();
   // Where the X server refuses the library's connection, the game's line says why.
   HoldLibraryLines();
   bool started = allegro_init() == 0;
   TakeHeldLines(!started);
   if (!started)
      Fail("cannot start the Allegro library", StartFailure().c_str(), false);
   TakeBackRequests();
   ReportCrashes();
   library_started = true;
   if (install_keyboard() != 0)
      Fail("cannot install the keyboard", "no keyboard driver", true);
   if (install_timer() != 0)
      Fail("cannot install the timer", TimerFailure().c_str(), true);
   LetPausesEnd();
   // Two orders, each the one that suits its screen (platform.h). Where the library's full screen
   // serves, the sound driver is waited for first, so that no full-screen grab holds the desktop's
   // keyboard meanwhile. Elsewhere (almost every monitor: no video mode is switched) the window,
   // which holds nothing, opens and fills the monitor first, then the sound driver is waited for.
   bool full_screen = LibraryFullScreenFills(PLAY_W, PLAY_H);
   bool sound;
   if (full_screen) {
      sound = InstallSound();
      ShowScreen(true);
   } else {
      ShowScreen(false);
      sound = InstallSound();
   }
   buffer = create_bitmap(PLAY_W, PLAY_H);
   if (!buffer)
      Fail("cannot create the 640 x 480 back buffer", "out of memory", true);
   clear_bitmap(buffer);
   if (sound)
      LoadSounds();
   SetStartingValues();
}

void GameMain()
{
   ReadKeyEvents();
   HandleInput();
   if (gamedata.state == STATE_PLAY)
      HandleGame();
   DrawGame();
   SendFrame();
   rest(FRAME_PAUSE_MS);
}

void GameExit()
{
   DestroySounds();
   destroy_bitmap(buffer);
   buffer = nullptr;
   EndLibrary();
}

int main()
{
   QuietSoundLibrary();
   GameInit();
   while (gamedata.running && !stop_signal)
      GameMain();
   GameExit();
   if (stop_signal)
      EndBySignal(stop_signal);
   if (library_left)
      End(0);
   return 0;
}
END_OF_MAIN()
