// SPDX-License-Identifier: MIT
// The Windows game from its zip, under Wine in the end-to-end rig: the same title as on Linux,
// keys, the bump heard, Escape, and silence without sounds or without an audio server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "checks.h"
#include "rig.h"

// Wine's 64-bit loader and server: Debian keeps them out of PATH, in /usr/lib/wine.
static std::string WineTool(const std::string &name)
{
   std::string debian = "/usr/lib/wine/" + name;
   return access(debian.c_str(), X_OK) == 0 ? debian : name;
}

// Runs a shell command with a time limit; whether it succeeded.
static bool RunFor(const std::string &command, int seconds)
{
   return std::system(("timeout " + std::to_string(seconds) + " " + command).c_str()) == 0;
}

static std::string prefix;  // the private Wine prefix of this run
static std::string unpacked;  // the folder the zip unpacked to, holding the game and its sounds

// One fresh Wine prefix for the run (tools/windows/new-wine-prefix.sh), and the zip unpacked.
class WineAndZip : public ::testing::Environment {
public:
   void SetUp() override
   {
      char root[] = "/tmp/rudevadud-wine-XXXXXX";
      ASSERT_NE(mkdtemp(root), nullptr);
      root_ = root;
      prefix = root_ + "/prefix";
      setenv("WINEPREFIX", prefix.c_str(), 1);
      setenv("WINEDEBUG", "-all", 1);
      ASSERT_TRUE(RunFor(RUDEVADUD_SOURCE_DIR "/tools/windows/new-wine-prefix.sh '" + prefix + "'",
                         700));
      ASSERT_TRUE(RunFor("unzip -q -d '" + root_ + "' '" RUDEVADUD_WINDOWS_ZIP "'", 60));
      unpacked = root_ + "/" + ZipFolder();
      ASSERT_EQ(access((unpacked + "/rudevadud.exe").c_str(), F_OK), 0) << unpacked;
   }
   void TearDown() override
   {
      RunFor(WineTool("wineserver") + " -k", 30);
      if (std::system(("rm -rf '" + root_ + "'").c_str()) != 0)
         std::fprintf(stderr, "cannot remove %s\n", root_.c_str());
   }

private:
   // The zip's one folder, named as the zip is, less ".zip".
   static std::string ZipFolder()
   {
      std::string zip = RUDEVADUD_WINDOWS_ZIP;
      std::string base = zip.substr(zip.rfind('/') + 1);
      return base.substr(0, base.size() - 4);
   }
   std::string root_;
};

static ::testing::Environment *const wine = ::testing::AddGlobalTestEnvironment(new WineAndZip);

class UnderWine : public ::testing::Test {
protected:
   Rig rig;

   // Copies the zip's game (and its sounds, unless left out) into the rig's folder and starts it
   // under Wine; waits for the title and moves the pointer in, without which Wine's window
   // gets no keys.
   void StartAtTitle(bool sounds = true, bool audio = true)
   {
      std::string files = sounds ? "'" + unpacked + "'/*" : "'" + unpacked + "/rudevadud.exe'";
      ASSERT_EQ(std::system(("cp " + files + " '" + rig.Folder() + "/'").c_str()), 0);
      GameSetup setup;
      setup.audio = audio;
      setup.sounds.clear();
      setup.wrapper = {WineTool("wine64")};
      setup.exe = rig.Folder() + "/rudevadud.exe";
      setup.env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
      double started = Rig::Now();
      rig.StartGame(setup);
      bool shown = false;
      // About 2 s. A start that hung here for ever, one in thirteen, was the library's window
      // thread blocked in GetMessage; our library patch mends it.
      rig.WaitScreen(ShowsTitle, 30, &shown);
      RecordProperty("wine_start_ms", std::to_string(int((Rig::Now() - started) * 1000)));
      ASSERT_TRUE(shown) << rig.GameOutput();
      rig.FocusGame();
   }

   // Enter, then Space: the ball knocks out the brick above the paddle. The recording's time of
   // the Space press.
   double KnockOutABrick()
   {
      rig.Hold("Return");
      bool shown = false;
      rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 0, 10); }, 10, &shown);
      EXPECT_TRUE(shown) << "the play screen";
      double space = Rig::Now();
      rig.Hold("space");
      rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 10); }, 10, &shown);
      EXPECT_TRUE(shown) << "a brick knocked out";
      return space;
   }

   // Escape ends the game with status 0 within 2 s; Wine's session is waited out after it.
   void EscapeEnds()
   {
      double pressed = Rig::Now();
      int status = QuitWithEscape(rig, 5);
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
      EXPECT_LT(Rig::Now() - pressed, 2.0);
      RunFor(WineTool("wineserver") + " -w", 60);
   }
};

TEST_F(UnderWine, TheTitleIsTheLinuxTitleAndEscapeEndsTheGame)
{
   StartAtTitle();
   EscapeEnds();
}

TEST_F(UnderWine, EnterThenSpaceKnocksOutTheBrickToTheSoundOfTheBump)
{
   rig.StartRecording();
   StartAtTitle();
   double space = KnockOutABrick();
   Rig::Sleep(0.5);
   Recording rec = rig.StopRecording();
   EXPECT_LT(rec.Loudest(rec.start, space), SILENCE) << "the title and the serve are silent";
   EXPECT_GT(rec.FirstLoud(space, SILENCE), space) << "the bump is heard";
   EscapeEnds();
}

TEST_F(UnderWine, WithoutItsSoundFilesOrAnAudioServerTheGamePlaysSilently)
{
   for (bool sounds : {false, true}) {
      SCOPED_TRACE(sounds ? "no audio server" : "no sound files");
      rig.StartRecording();
      StartAtTitle(sounds, !sounds);
      KnockOutABrick();
      Rig::Sleep(0.5);
      Recording rec = rig.StopRecording();
      EXPECT_LT(rec.Loudest(rec.start, 1e12), SILENCE);
      EscapeEnds();
   }
}
