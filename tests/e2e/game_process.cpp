// SPDX-License-Identifier: MIT
// The game's process in the rig: started, waited for, signalled, and ended with all it started.
#include "game_process.h"

#include <signal.h>
#include <sys/wait.h>

#include "process.h"

void GameProcess::Start(const GameSetup &setup, const std::vector<std::string> &env,
                        const std::string &folder)
{
   std::vector<std::string> argv = setup.wrapper;
   argv.push_back(setup.exe);
   pid_ = proc::Spawn(argv, env, folder, log_, setup.ignore_interrupt);
   // Kept apart from pid_, which Wait clears, so that the destructor can still end what the game
   // left running in its group.
   group_ = pid_;
}

int GameProcess::Wait(double seconds)
{
   double end = proc::Now() + seconds;
   while (pid_ > 0) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
         // The id is free for another process once reaped, so it is forgotten here; Signal then
         // does nothing and later waits return the kept status.
         pid_ = -1;
         status_ = status;
         break;
      }
      // Checked after waitpid, so that even Wait(0) notices a game that has ended.
      if (proc::Now() > end)
         return -1;
      proc::Sleep(0.005);
   }
   return status_;
}

bool GameProcess::Running()
{
   return Wait(0) == -1 && pid_ > 0;
}

void GameProcess::Signal(int signal)
{
   if (pid_ > 0)
      kill(pid_, signal);
}

std::string GameProcess::Output() const
{
   return ReadFile(log_) + ReadFile(log_ + ".err");
}

GameProcess::~GameProcess()
{
   proc::Stop(pid_);
   if (group_ > 0)
      kill(-group_, SIGKILL);
}
