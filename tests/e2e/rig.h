// SPDX-License-Identifier: MIT
// The end-to-end rig: its X server, audio server, game, keys and pictures put together.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_server.h"
#include "game_process.h"
#include "keys.h"
#include "pictures.h"
#include "process.h"
#include "x_server.h"

class Rig {
public:
   explicit Rig(int width = 640, int height = 480, const ServerSetup &server = {});
   // The rig on an X display that is already there, a desktop's, of this size: no X server of
   // its own, so its keys and screenshots are the desktop's business.
   Rig(const std::string &display, int width, int height);
   ~Rig();
   Rig(const Rig &) = delete;
   Rig &operator=(const Rig &) = delete;

   static double Now() { return proc::Now(); }  // s, the rig's clock (monotonic)
   static void Sleep(double seconds) { proc::Sleep(seconds); }  // waits on the rig's clock

   // Starts the game in a fresh folder; the folder can be prepared before with Folder().
   void StartGame(const GameSetup &setup = {});
   const std::string &Folder() const { return folder_; }
   const std::string &DisplayName() const { return x_.Name(); }  // ":N", the game's display
   // Waits for the game to end; the exit status as waitpid gives it, or -1 after the timeout.
   int WaitGame(double seconds) { return game_.Wait(seconds); }
   bool GameRunning() { return game_.Running(); }
   void SignalGame(int signal) { game_.Signal(signal); }  // to the game (or what it runs under)
   std::string GameOutput() const { return game_.Output(); }  // its stdout and stderr

   // Holds a key down for about a tenth of a second (or as long as asked), then lets it go.
   void Hold(const std::string &key, double seconds = 0.1) { keys_.Hold(key, seconds); }
   void Down(const std::string &key) { keys_.Down(key); }
   void Up(const std::string &key) { keys_.Up(key); }
   void FocusGame();  // gives the game's window the keyboard focus (needed without a grab)
   void KillDisplay();      // the X server dies at once, as when it crashes
   XServer &Display() { return x_; }  // the game's X server, to stop or grab it
   // The audio server stops answering, as a wedged daemon does (started first if need be), and
   // goes on again.
   void StopAudio() { Audio().Stop(); }
   void ContinueAudio();
   // Another client grabs the keyboard and keeps it until released; whether a client could grab
   // it now, that is whether nothing holds it.
   void GrabKeyboard() { keys_.Grab(); }
   void ReleaseKeyboard() { keys_.Release(); }
   bool KeyboardFree() const { return keys_.Free(); }
   void CloseGameWindow();  // another client destroys the game's window
   // Whether a window matches, searched as xdotool does ("--class", "--classname"), without
   // regard to case; and what an xdotool command says of the windows that match, their exact
   // titles one a line by default ("getwindowgeometry --shell" for their sizes).
   bool HasWindow(const std::string &field, const std::string &pattern) const;
   std::string WindowInfo(const std::string &field, const std::string &pattern,
                          const std::string &what = "getwindowname") const;
   // The id of the first window that matches, searched as HasWindow does; 0 where none does.
   unsigned long WindowId(const std::string &field, const std::string &pattern) const;

   Shot Screen() const { return pictures_.Screen(); }
   // Takes screenshots until the predicate holds or the time runs out; the last one is returned.
   // A short pause between two leaves the game the processor on a busy machine.
   template <class Predicate>
   Shot WaitScreen(Predicate holds, double seconds, bool *held = nullptr)
   {
      double end = Now() + seconds;
      Shot s = Screen();
      while (!holds(s) && Now() < end) {
         Sleep(SHOT_PAUSE);
         s = Screen();
      }
      if (held)
         *held = holds(s);
      return s;
   }
   // Holds a key down until the screen shows what it does (however slowly the game's frames come
   // on a busy machine), or the time runs out; as WaitScreen.
   template <class Predicate>
   Shot HoldUntil(const std::string &key, Predicate holds, double seconds, bool *held = nullptr)
   {
      Down(key);
      Shot s = WaitScreen(holds, seconds, held);
      Up(key);
      return s;
   }
   static constexpr double SHOT_PAUSE = 0.02;  // s between two screenshots while waiting

   void StartRecording() { Audio().StartRecording(); }
   Recording StopRecording() { return Audio().StopRecording(); }

   // Starts a program in a process group of its own, its output appended to a file (stderr to
   // the file's name with ".err"); `env` as in GameSetup. Its process id.
   static pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &cwd, const std::string &output,
                      bool ignore_interrupt = false)
   {
      return proc::Spawn(argv, env, cwd, output, ignore_interrupt);
   }

private:
   AudioServer &Audio();  // the audio server, started on first use
   int Tool(const std::vector<std::string> &argv) const;  // an X tool's exit status

   PrivateFolder root_;  // the rig's private folder, removed at the end
   std::string folder_;  // the game's working folder
   std::string home_;    // the game's fresh, empty HOME
   XServer x_;           // the game's display
   Pictures pictures_;   // screenshots of it
   Keys keys_;           // keys pressed on it
   std::unique_ptr<AudioServer> audio_;  // the audio server, or null before its first use
   GameProcess game_;    // the game, ended first at the end
};
