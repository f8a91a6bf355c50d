// SPDX-License-Identifier: MIT
// Processes, files and the clock for the end-to-end rig's parts.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The environment of a child: this process's, with `env`'s settings made in it ("NAME=value"
// replaces or adds NAME, "-NAME" takes it out).
static std::vector<std::string> ChildEnvironment(const std::vector<std::string> &env)
{
   std::vector<std::string> all;
   for (char **e = environ; *e; e++)
      all.emplace_back(*e);
   for (const std::string &setting : env) {
      bool unset = setting[0] == '-';
      std::string name = unset ? setting.substr(1) + "=" : setting.substr(0, setting.find('=') + 1);
      auto named = [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; };
      all.erase(std::remove_if(all.begin(), all.end(), named), all.end());
      if (!unset)
         all.push_back(setting);
   }
   return all;
}

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &cwd, const std::string &output, bool ignore_interrupt)
{
   std::vector<std::string> environment = ChildEnvironment(env);
   std::vector<char *> args, envp;
   for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
   args.push_back(nullptr);
   for (const std::string &e : environment)
      envp.push_back(const_cast<char *>(e.c_str()));
   envp.push_back(nullptr);
   // The child's folder first: a relative output names a file there.
   posix_spawn_file_actions_t files;
   posix_spawn_file_actions_init(&files);
   if (!cwd.empty())
      posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
   std::string err = output + ".err";
   posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   // A group of its own from its start. SIGINT as asked: the default, or ignored from the start
   // on, so that one sent at once finds it ignored (an ignored signal stays ignored in the child).
   posix_spawnattr_t attributes;
   posix_spawnattr_init(&attributes);
   sigset_t defaults;
   sigemptyset(&defaults);
   if (!ignore_interrupt)
      sigaddset(&defaults, SIGINT);
   posix_spawnattr_setsigdefault(&attributes, &defaults);
   posix_spawnattr_setpgroup(&attributes, 0);
   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
   void (*interrupt)(int) = ignore_interrupt ? signal(SIGINT, SIG_IGN) : SIG_DFL;
   pid_t pid = -1;
   int failed = posix_spawnp(&pid, args[0], &files, &attributes, args.data(), envp.data());
   if (ignore_interrupt)
      signal(SIGINT, interrupt);
   posix_spawnattr_destroy(&attributes);
   posix_spawn_file_actions_destroy(&files);
   if (failed != 0)
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
   return pid;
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
   if (std::getenv("RUDEVADUD_KEEP_RIG") != nullptr)
      return;
   std::error_code error;
   std::filesystem::remove_all(path, error);
   if (error)
      std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), error.message().c_str());
}
