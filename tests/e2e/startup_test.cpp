// Start-up faults of the real executable that can be provoked on any machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs a shell command line and returns its exit status, with what it wrote to stderr.
static int RunShell(const std::string &command, std::string &err)
{
   std::string line = "( " + command + " ) 2>&1 >/dev/null";
   FILE *pipe = popen(line.c_str(), "r");
   if (!pipe)
      return -1;
   char chunk[256];
   err.clear();
   while (fgets(chunk, sizeof chunk, pipe))
      err += chunk;
   return pclose(pipe);
}

TEST(Startup, WithoutADisplayTheGameSaysSoInOneLineAndExitsWithOne)
{
   std::string err;
   int status = RunShell(std::string("cd ") + RUDEVADUD_SOUND_DIR +
                       " && env -u DISPLAY HOME=/nonexistent " RUDEVADUD_EXE,
                    err);
   ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal: " << err;
   EXPECT_EQ(WEXITSTATUS(status), 1);
   EXPECT_EQ(err.rfind("rudevadud: cannot start the Allegro library", 0), 0u) << err;
   EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}
