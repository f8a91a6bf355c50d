// SPDX-License-Identifier: MIT
// The end-to-end rig: a private X server and audio server, the real game, keys, screen and sound.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The whole of a file, or empty where it cannot be read.
std::string ReadFile(const std::string &path);

// A new private folder "/tmp/<prefix>-XXXXXX", and its removal with all it holds, unless
// RUDEVADUD_KEEP_RIG is set to keep it with its logs.
std::string MakePrivateFolder(const std::string &prefix);
void RemovePrivateFolder(const std::string &path);

// A screenshot of the whole X screen, 8-bit red, green and blue per pixel.
struct Shot {
   int w = 0, h = 0;
   std::vector<uint8_t> rgb;
   uint32_t At(int x, int y) const;  // 0xRRGGBB
   bool SavePng(const std::string &path) const;  // through ImageMagick's convert
};

// A sound recording of the audio server's sink, mono 16-bit at 22050 Hz.
struct Recording {
   static constexpr int RATE = 22050;  // samples per second
   std::vector<int16_t> samples;
   double start = 0;  // s, on the rig's clock, when the recorder began

   // Loudness (root mean square) of each 10 ms window, on the 16-bit scale.
   std::vector<double> Windows() const;
   // The rig's time of the first 10 ms window louder than the level at or after `from`, or -1.
   double FirstLoud(double from, double level) const;
   // The loudest 10 ms window between two times of the rig's clock.
   double Loudest(double from, double to) const;
   // How long, from `from` on, the sound stays above the level without a gap of 50 ms.
   double LoudFor(double from, double level) const;
   // How long after `from` the last window louder than the level begins, before `to`: a sound's
   // length even where a starved mixer broke it up.
   double LoudSpan(double from, double to, double level) const;
};

// How the game is started.
struct GameSetup {
   bool audio = true;                  // an audio server to play into
   std::string exe = RUDEVADUD_EXE;    // the program started: the built game, or a launcher
   std::vector<std::string> wrapper;   // a command it runs under, valgrind for one
   bool ignore_interrupt = false;      // start it with SIGINT ignored, as a background job
   std::vector<std::string> env;       // more NAME=value settings, "-NAME" to unset
   std::vector<std::string> sounds{"beep1.wav", "applause.wav", "glass_break.wav",
                                   "mm_1up_sfx.wav"};  // the WAVs copied into its folder
};

class Rig {
public:
   explicit Rig(int width = 640, int height = 480);
   // The rig on an X display that is already there, a desktop's, of this size: no X server of
   // its own, so its keys and screenshots are the desktop's business.
   Rig(const std::string &display, int width, int height);
   ~Rig();
   Rig(const Rig &) = delete;
   Rig &operator=(const Rig &) = delete;

   static double Now();               // s, the rig's clock (monotonic)
   static void Sleep(double seconds);  // waits on the rig's clock

   // Starts the game in a fresh folder; the folder can be prepared before with Folder().
   void StartGame(const GameSetup &setup = {});
   const std::string &Folder() const { return folder_; }
   const std::string &DisplayName() const { return display_; }  // ":N", the game's display
   // Waits for the game to end; the exit status as waitpid gives it, or -1 after the timeout.
   int WaitGame(double seconds);
   bool GameRunning();
   void SignalGame(int signal);  // sends a signal to the game (or what it runs under)
   std::string GameOutput() const;  // what the game wrote to stdout and stderr

   // Holds a key down for about a tenth of a second (or as long as asked), then lets it go.
   void Hold(const std::string &key, double seconds = 0.1);
   void Down(const std::string &key);
   void Up(const std::string &key);
   void FocusGame();  // gives the game's window the keyboard focus (needed without a grab)
   void KillDisplay();      // the X server dies at once, as when it crashes
   // The audio server stops answering, as a wedged daemon does (started first if need be), and
   // goes on again.
   void StopAudio();
   void ContinueAudio();
   // Another client grabs the keyboard and keeps it until released; whether a client could grab
   // it now, that is whether nothing holds it.
   void GrabKeyboard();
   void ReleaseKeyboard();
   bool KeyboardFree() const;
   void CloseGameWindow();  // another client destroys the game's window
   // Whether a window matches, searched as xdotool does ("--class", "--classname"), without
   // regard to case; and what an xdotool command says of the windows that match, their exact
   // titles one a line by default ("getwindowgeometry --shell" for their sizes).
   bool HasWindow(const std::string &field, const std::string &pattern) const;
   std::string WindowInfo(const std::string &field, const std::string &pattern,
                          const std::string &what = "getwindowname") const;

   Shot Screen() const;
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

   void StartRecording();
   Recording StopRecording();

   // Starts a program in a process group of its own, its output appended to a file (stderr to
   // the file's name with ".err"); `env` as in GameSetup. Its process id.
   static pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &cwd, const std::string &output,
                      bool ignore_interrupt = false);

private:
   void MakeFolders();
   int Tool(const std::vector<std::string> &argv) const;
   void StartAudio();

   std::string root_;    // the rig's private folder, removed at the end
   std::string display_; // ":N" of the private X server
   std::string pulse_;   // the audio server's socket folder
   std::string folder_;  // the game's working folder
   std::string home_;    // the game's fresh, empty HOME
   int shot_w_ = 0, shot_h_ = 0;  // px, size of the X screen
   pid_t xvfb_ = -1, pulse_pid_ = -1, game_ = -1, recorder_ = -1;
   pid_t game_group_ = -1;  // the game's process group, ended at the end with what it started
   struct _XDisplay *grabber_ = nullptr;  // the connection holding the keyboard, or null
   int game_status_ = -1;
   double recording_start_ = 0;
};
