// SPDX-License-Identifier: MIT
// Processes, files and the clock for the end-to-end rig's parts.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace proc {

void Sleep(double seconds)
{
   std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Now()
{
   using namespace std::chrono;
   return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int Stop(pid_t pid)
{
   if (pid <= 0)
      return -1;
   int status = -1;
   kill(-pid, SIGTERM);
   for (int i = 0; i < 200; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid)
         return status;
      Sleep(0.01);
   }
   kill(-pid, SIGKILL);
   waitpid(pid, &status, 0);
   return status;
}

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &cwd, const std::string &output, bool ignore_interrupt)
{
   // An ignored SIGINT is ignored from the fork on, so that one sent at once finds it ignored.
   void (*interrupt)(int) = ignore_interrupt ? signal(SIGINT, SIG_IGN) : SIG_DFL;
   pid_t pid = fork();
   if (pid != 0 && ignore_interrupt)
      signal(SIGINT, interrupt);
   if (pid < 0)
      throw std::runtime_error("fork failed");
   if (pid > 0) {
      setpgid(pid, pid);
      return pid;
   }
   setpgid(0, 0);
   signal(SIGINT, ignore_interrupt ? SIG_IGN : SIG_DFL);
   if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
   int in = open("/dev/null", O_RDONLY);
   int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   dup2(in, 0);
   dup2(out, 1);
   std::string err = output + ".err";
   int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   dup2(errfd, 2);
   for (const std::string &e : env) {
      if (e[0] == '-') {
         unsetenv(e.c_str() + 1);
      } else {
         size_t eq = e.find('=');
         setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
   }
   std::vector<char *> args;
   for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
   args.push_back(nullptr);
   execvp(args[0], args.data());
   _exit(127);
}

}  // namespace proc

void WriteFile(const std::string &path, const std::string &text)
{
   std::ofstream(path) << text;
}

std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream all;
   all << in.rdbuf();
   return all.str();
}

std::string MakePrivateFolder(const std::string &prefix)
{
   std::string name = "/tmp/" + prefix + "-XXXXXX";
   if (!mkdtemp(name.data()))
      throw std::runtime_error("cannot make a folder " + name);
   return name;
}

void RemovePrivateFolder(const std::string &path)
{
   std::string remove = "rm -rf '" + path + "'";
   if (std::getenv("RUDEVADUD_KEEP_RIG") == nullptr && std::system(remove.c_str()) != 0)
      std::fprintf(stderr, "cannot remove %s\n", path.c_str());
}
