// SPDX-License-Identifier: MIT
// The sound files: only a plain PCM WAV the library handles safely becomes an effect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "sound.h"
#include "wav_files.h"

// A fresh folder for the files of one test, removed afterwards.
class SoundFiles : public ::testing::Test {
protected:
   void SetUp() override
   {
      char name[] = "/tmp/rudevadud-sound-XXXXXX";
      ASSERT_NE(mkdtemp(name), nullptr);
      folder = name;
   }
   void TearDown() override
   {
      ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
   }
   std::string Write(const std::string &name, const std::string &bytes)
   {
      std::string path = folder + "/" + name;
      std::ofstream(path, std::ios::binary) << bytes;
      return path;
   }
   std::string folder;
};

TEST_F(SoundFiles, OnlyPlainPcmFilesTheLibraryHandlesSafelyLoad)
{
   for (const wav::File &file : wav::Files()) {
      SCOPED_TRACE(file.name);
      SAMPLE *sample = LoadCheckedSample(Write("beep1.wav", file.bytes).c_str());
      EXPECT_EQ(sample != nullptr, file.playable);
      if (sample) {
         EXPECT_GT(sample->len, 0u);
         EXPECT_GT(sample->freq, 0);
         destroy_sample(sample);
      }
   }
}

TEST_F(SoundFiles, TheLoadedSampleKeepsTheFilesFormat)
{
   SAMPLE *sample = LoadCheckedSample(Write("applause.wav", wav::Plain(2, 44100, 8, 300)).c_str());
   ASSERT_NE(sample, nullptr);
   EXPECT_EQ(sample->bits, 8);
   EXPECT_NE(sample->stereo, 0);
   EXPECT_EQ(sample->freq, 44100);
   EXPECT_EQ(sample->len, 300u);
   destroy_sample(sample);
}

TEST_F(SoundFiles, AMissingFileAFolderAndAnUnreadableFileLoadNothing)
{
   EXPECT_EQ(LoadCheckedSample((folder + "/missing.wav").c_str()), nullptr);
   std::string dir = folder + "/glass_break.wav";
   ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
   EXPECT_EQ(LoadCheckedSample(dir.c_str()), nullptr);
   std::string locked = Write("mm_1up_sfx.wav", wav::Plain(1, 22050, 16));
   ASSERT_EQ(chmod(locked.c_str(), 0), 0);
   if (geteuid() != 0) {  // root reads it all the same
      EXPECT_EQ(LoadCheckedSample(locked.c_str()), nullptr);
   }
}

TEST_F(SoundFiles, AFileLargerThanAnyEffectIsRefusedWithoutLoading)
{
   std::string huge = wav::Plain(1, 22050, 16, (33 << 20) / 2);
   EXPECT_EQ(LoadCheckedSample(Write("beep1.wav", huge).c_str()), nullptr);
}

TEST_F(SoundFiles, AFifoOrADeviceInTheFilesPlaceIsRefusedWithoutWaiting)
{
   std::string fifo = folder + "/beep1.wav";
   ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
   EXPECT_EQ(LoadCheckedSample(fifo.c_str()), nullptr) << "returned at once, no writer waited for";
   std::string device = folder + "/applause.wav";
   ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
   EXPECT_EQ(LoadCheckedSample(device.c_str()), nullptr);
}

// Each effect comes from its own file: four files of different lengths tell them apart.
TEST_F(SoundFiles, EachHandleIsLoadedFromItsOwnFile)
{
   const char *names[] = {"beep1.wav", "applause.wav", "glass_break.wav", "mm_1up_sfx.wav"};
   for (int i = 0; i < 4; i++)
      Write(names[i], wav::Plain(1, 22050, 8, 100 * (i + 1)));
   char here[4096];
   ASSERT_NE(getcwd(here, sizeof here), nullptr);
   ASSERT_EQ(chdir(folder.c_str()), 0);
   LoadSounds();
   ASSERT_EQ(chdir(here), 0);
   SAMPLE *const loaded[] = {bump, clap, lose, OneUp};
   for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(names[i]);
      ASSERT_NE(loaded[i], nullptr);
      EXPECT_EQ(loaded[i]->len, 100u * (i + 1));
   }
   DestroySounds();
}
