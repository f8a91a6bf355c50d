// SPDX-License-Identifier: MIT
// What every part of the end-to-end rig does with processes, files and time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace proc {

double Now();                 // s, the rig's clock (monotonic)
void Sleep(double seconds);   // waits on the rig's clock

// Starts a program (found on the rig's PATH) in a process group of its own, its input /dev/null,
// its output appended to a file (stderr to the file's name with ".err", both relative to `cwd`
// where that is given); `env` holds NAME=value settings, "-NAME" to unset. Its process id; throws
// where it cannot be started (no such program, no such folder, a file that cannot be opened).
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &cwd, const std::string &output, bool ignore_interrupt = false);
// Stops a process group by its leader's id: TERM, then KILL after two seconds. Its status, or -1.
int Stop(pid_t pid);

}  // namespace proc

// The whole of a file, or empty where it cannot be read.
std::string ReadFile(const std::string &path);
// Replaces a file's content.
void WriteFile(const std::string &path, const std::string &text);

// A new private folder "/tmp/<prefix>-XXXXXX", and its removal with all it holds, unless
// RUDEVADUD_KEEP_RIG is set to keep it with its logs.
std::string MakePrivateFolder(const std::string &prefix);
void RemovePrivateFolder(const std::string &path);

// A private folder for the lifetime of the object.
class PrivateFolder {
public:
   explicit PrivateFolder(const std::string &prefix) : path_(MakePrivateFolder(prefix)) {}
   ~PrivateFolder() { RemovePrivateFolder(path_); }
   PrivateFolder(const PrivateFolder &) = delete;
   PrivateFolder &operator=(const PrivateFolder &) = delete;
   const std::string &Path() const { return path_; }

private:
   std::string path_;  // the folder, "/tmp/<prefix>-XXXXXX"
};
