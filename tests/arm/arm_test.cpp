// SPDX-License-Identifier: MIT
// The ARM game from its Debian package, installed with apt in a multiarch root and run there
// under qemu-user in the end-to-end rig: the title, the wall, a brick to the sound of the bump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "checks.h"
#include "rig.h"

// The root the package is installed in and the emulator that runs its programs (the test's
// environment: RUDEVADUD_ARM_ROOT, RUDEVADUD_ARM_QEMU).
static std::string Setting(const char *name)
{
   const char *value = std::getenv(name);
   return value ? value : "";
}

class UnderQemu : public ::testing::Test {
protected:
   Rig rig;

   // Starts the installed game as its launcher would, in its data folder, through the emulator
   // inside the root (which sees the rig's folders and the X sockets through /tmp); waits for
   // the title.
   void StartAtTitle()
   {
      std::string root = Setting("RUDEVADUD_ARM_ROOT"), qemu = Setting("RUDEVADUD_ARM_QEMU");
      ASSERT_FALSE(root.empty() || qemu.empty()) << "RUDEVADUD_ARM_ROOT, RUDEVADUD_ARM_QEMU";
      GameSetup setup;
      setup.sounds.clear();
      setup.wrapper = {"chroot", root, "/bin/sh", "-c",
                       "cd /usr/share/games/rudevadud && exec \"$@\"", "sh", qemu};
      setup.exe = "/usr/lib/games/rudevadud/rudevadud";
      rig.StartGame(setup);
      bool shown = false;
      rig.WaitScreen(ShowsTitle, 60, &shown);
      ASSERT_TRUE(shown) << rig.GameOutput();
   }
};

TEST_F(UnderQemu, TitleWallBrickAndBumpThenEscapeEndsWithZero)
{
   rig.StartRecording();
   ASSERT_NO_FATAL_FAILURE(StartAtTitle());
   rig.Hold("Return");
   bool shown = false;
   rig.WaitScreen(
      [](const Shot &s) { return Picture::Play(0, 10).Differences(s) == 0; }, 20,
      &shown);
   EXPECT_TRUE(shown) << "the full wall, the paddle and the ball resting on it";
   double space = Rig::Now();
   rig.Hold("space");
   rig.WaitScreen(
      [](const Shot &s) {
         return Picture::Play(10, 10, {{4, 7}}).Differences(s, 0, 0, 0, 100) == 0;
      },
      20, &shown);
   EXPECT_TRUE(shown) << "the bottom brick of column 7 gone and the score at 10";
   Rig::Sleep(1.0);
   Recording rec = rig.StopRecording();
   EXPECT_LT(rec.Loudest(rec.start, space), SILENCE) << "the title and the serve are silent";
   EXPECT_GT(rec.FirstLoud(space, SILENCE), space) << "the bump is heard";
   int status = QuitWithEscape(rig, 10);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
}
