// The program shell: start-up, the frame loop with its pause, and shutdown.
#include "main.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "draw.h"
#include "game.h"
#include "input.h"
#include "sound.h"

constexpr int FRAME_PAUSE_MS = 10;  // ms, pause at the end of every frame

BITMAP *buffer = nullptr;

// Says on stderr in one line what could not be had and why (the library's reason where it gives
// one), shuts the library down if it started, and exits with status 1.
[[noreturn]] static void Fail(const char *what, const char *reason, bool library_started)
{
   std::fprintf(stderr, "rudevadud: %s: %s\n", what, allegro_error[0] ? allegro_error : reason);
   if (library_started)
      allegro_exit();
   std::exit(1);
}

// Tries 640 x 480 full screen, then a 640 x 480 window, at the current colour depth.
static bool SetMode()
{
   return set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, PLAY_W, PLAY_H, 0, 0) == 0 ||
          set_gfx_mode(GFX_AUTODETECT_WINDOWED, PLAY_W, PLAY_H, 0, 0) == 0;
}

// Opens the video mode at the library's default depth, else the desktop's, 32, 16 or 15 bits,
// each depth tried once.
static bool OpenScreen()
{
   std::vector<int> depths{get_color_depth()};
   for (int depth : {desktop_color_depth(), 32, 16, 15})
      if (depth > 0 && std::find(depths.begin(), depths.end(), depth) == depths.end())
         depths.push_back(depth);
   for (int depth : depths) {
      set_color_depth(depth);
      if (SetMode())
         return true;
   }
   return false;
}

// Whether a signal was set to be ignored when the program started.
static bool Ignored(int signal)
{
   void (*previous)(int) = std::signal(signal, SIG_IGN);
   if (previous != SIG_IGN)
      std::signal(signal, previous);
   return previous == SIG_IGN;
}

// Gives SIGINT and SIGQUIT back the handling they had when the program started. The library
// installs a handler of its own that shuts the library down from inside the signal and re-raises
// it. With the signal inherited as ignored (a script's background job) the re-raise returns into
// a program whose library is gone and it crashes; at the default, the shutdown from signal context
// now and then aborts (seen under load). The default ends the program at once, as it should; the
// X server closes the window. The close button and the emergency-exit keys are not signals and
// keep the library's handling.
static void RestoreTerminalSignals(bool interrupt_ignored, bool quit_ignored)
{
   std::signal(SIGINT, interrupt_ignored ? SIG_IGN : SIG_DFL);
#ifdef SIGQUIT
   std::signal(SIGQUIT, quit_ignored ? SIG_IGN : SIG_DFL);
#else
   (void)quit_ignored;
#endif
}

void GameInit()
{
   bool interrupt_ignored = Ignored(SIGINT);
#ifdef SIGQUIT
   bool quit_ignored = Ignored(SIGQUIT);
#else
   bool quit_ignored = false;
#endif
   if (allegro_init() != 0)
      Fail("cannot start the Allegro library", "no display (is DISPLAY set?) or console found",
           false);
   if (install_keyboard() != 0)
      Fail("cannot install the keyboard", "no keyboard driver", true);
   if (install_timer() != 0)
      Fail("cannot install the timer", "no timer driver", true);
   if (!OpenScreen())
      Fail("cannot set a 640 x 480 video mode", "refused full screen and windowed at every depth",
           true);
   // Without a sound driver the effects stay unloaded, so every play is skipped.
   bool sound = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, "") == 0;
   buffer = create_bitmap(PLAY_W, PLAY_H);
   if (!buffer)
      Fail("cannot create the 640 x 480 back buffer", "out of memory", true);
   clear_bitmap(buffer);
   if (sound)
      LoadSounds();
   RestoreTerminalSignals(interrupt_ignored, quit_ignored);
   SetStartingValues();
}

void GameMain()
{
   HandleInput();
   if (gamedata.state == STATE_PLAY)
      HandleGame();
   DrawGame();
   rest(FRAME_PAUSE_MS);
}

void GameExit()
{
   DestroySounds();
   destroy_bitmap(buffer);
   buffer = nullptr;
   allegro_exit();
}

int main()
{
   GameInit();
   while (gamedata.running)
      GameMain();
   GameExit();
   return 0;
}
END_OF_MAIN()
