// SPDX-License-Identifier: MIT
// The game the rig plays: how it is started, and its process from start to end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

class GameProcess {
public:
   explicit GameProcess(const std::string &log) : log_(log) {}
   ~GameProcess();
   GameProcess(const GameProcess &) = delete;
   GameProcess &operator=(const GameProcess &) = delete;

   // Starts the program (under its wrapper) in the folder with these settings of its own.
   void Start(const GameSetup &setup, const std::vector<std::string> &env,
              const std::string &folder);
   // Waits for it to end; the exit status as waitpid gives it, or -1 after the timeout.
   int Wait(double seconds);
   bool Running();
   void Signal(int signal);  // sends a signal to the game (or what it runs under)
   std::string Output() const;  // what it wrote to stdout and stderr

private:
   std::string log_;        // its stdout; stderr beside it with ".err"
   pid_t pid_ = -1;         // the game (or its wrapper) while it runs, or -1
   pid_t group_ = -1;       // its process group, ended at the end with what it started
   int status_ = -1;        // its exit status once it ended
};
