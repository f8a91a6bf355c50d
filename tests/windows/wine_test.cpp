// SPDX-License-Identifier: MIT
// The Windows game from its zip, under Wine in the end-to-end rig: the same title as on Linux,
// keys, the bump heard, Escape, and silence without sounds or without an audio server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "wine.h"

std::string prefix;
std::string unpacked;

std::string WineTool(const std::string &name)
{
   std::string debian = "/usr/lib/wine/" + name;
   return access(debian.c_str(), X_OK) == 0 ? debian : name;
}

bool RunFor(const std::string &command, int seconds)
{
   return std::system(("timeout " + std::to_string(seconds) + " " + command).c_str()) == 0;
}

// One fresh Wine prefix for the run (tools/windows/new-wine-prefix.sh), and the zip unpacked.
class WineAndZip : public ::testing::Environment {
public:
   void SetUp() override
   {
      root_ = MakePrivateFolder("rudevadud-wine");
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
      RemovePrivateFolder(root_);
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
