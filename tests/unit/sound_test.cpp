// SPDX-License-Identifier: MIT
// The sound files: only a plain PCM WAV the library handles safely becomes an effect.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "seam.h"
#include "sound.h"
#include "wav_files.h"

// What a test makes happen between the check of a file and its load, once, or nothing.
static std::function<void()> before_load;

// Runs what is to happen before the load, once.
static void BeforeLoad()
{
   std::function<void()> run = std::move(before_load);
   before_load = nullptr;
   if (run)
      run();
}

// The library's loaders, by name and from an open file, reached after what the test put between
// the check and the load.
extern "C" SAMPLE *load_sample(const char *file)
{
   BeforeLoad();
   using Load = SAMPLE *(*)(const char *);
   static Load library_load = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "load_sample"));
   return library_load(file);
}

extern "C" SAMPLE *load_wav_pf(PACKFILE *f)
{
   BeforeLoad();
   using Load = SAMPLE *(*)(PACKFILE *);
   static Load library_load = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "load_wav_pf"));
   return library_load(f);
}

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
      std::error_code error;
      std::filesystem::remove_all(folder, error);
      ASSERT_FALSE(error) << "cannot remove " << folder << ": " << error.message();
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
      std::string path = Write("beep1.wav", file.bytes);
      // The check itself refuses it, not only the library loading it empty.
      EXPECT_EQ(PlayableWavFile(path.c_str()), file.playable);
      SAMPLE *sample = LoadCheckedSample(path.c_str());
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

TEST_F(SoundFiles, AMissingFileAndAFolderLoadNothing)
{
   EXPECT_EQ(LoadCheckedSample((folder + "/missing.wav").c_str()), nullptr);
   std::string dir = folder + "/glass_break.wav";
   ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
   EXPECT_EQ(LoadCheckedSample(dir.c_str()), nullptr);
}

TEST_F(SoundFiles, AnUnreadableFileLoadsNothing)
{
   if (geteuid() == 0)
      GTEST_SKIP() << "root reads a file without read permission all the same";
   std::string locked = Write("mm_1up_sfx.wav", wav::Plain(1, 22050, 16));
   ASSERT_EQ(chmod(locked.c_str(), 0), 0);
   EXPECT_EQ(LoadCheckedSample(locked.c_str()), nullptr);
}

TEST_F(SoundFiles, AFileOfThe32MbBoundLoadsAndOneFrameMoreIsRefused)
{
   const int header = 44;  // bytes before the data of a plain WAV
   const int frames = ((32 << 20) - header) / 2;
   for (int extra : {0, 1}) {
      SCOPED_TRACE(extra ? "one frame past the bound" : "exactly the bound");
      std::string wav = wav::Plain(1, 22050, 16, frames + extra);
      ASSERT_EQ(wav.size(), size_t(32 << 20) + 2 * extra);
      SAMPLE *sample = LoadCheckedSample(Write("beep1.wav", wav).c_str());
      EXPECT_EQ(sample != nullptr, extra == 0);
      if (sample)
         destroy_sample(sample);
   }
}

TEST_F(SoundFiles, AFifoOrADeviceInTheFilesPlaceIsRefusedWithoutWaiting)
{
   std::string fifo = folder + "/beep1.wav";
   ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
   // Never even opened: an open would release a writer waiting on the other end.
   int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
   ASSERT_GE(opens, 0);
   ASSERT_GE(inotify_add_watch(opens, fifo.c_str(), IN_OPEN), 0);
   EXPECT_EQ(LoadCheckedSample(fifo.c_str()), nullptr) << "returned at once, no writer waited for";
   char event[sizeof(inotify_event) + NAME_MAX + 1];
   EXPECT_EQ(read(opens, event, sizeof event), -1) << "the FIFO was opened";
   close(opens);
   std::string device = folder + "/applause.wav";
   ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
   EXPECT_EQ(LoadCheckedSample(device.c_str()), nullptr);
}

// The file loaded is the one checked: another put in its place between the check and the load
// (a file of another length, a FIFO fed one) is not what the effect holds.
TEST_F(SoundFiles, TheFileLoadedIsTheFileChecked)
{
   std::string path = Write("beep1.wav", wav::Plain(1, 22050, 16, 300));
   std::string other = Write("other.wav", wav::Plain(1, 22050, 16, 900));
   before_load = [&] { ASSERT_EQ(rename(other.c_str(), path.c_str()), 0); };
   SAMPLE *sample = LoadCheckedSample(path.c_str());
   ASSERT_NE(sample, nullptr);
   EXPECT_EQ(sample->len, 300u) << "another file put in its place was loaded";
   destroy_sample(sample);
   // A FIFO held open by a writer that feeds it the other file and closes: a load by name would
   // read that, not wait.
   Write("beep1.wav", wav::Plain(1, 22050, 16, 300));
   std::string fifo = folder + "/fifo.wav";
   ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
   int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
   ASSERT_GE(writer, 0);
   std::string fed = wav::Plain(1, 22050, 16, 900);
   ASSERT_EQ(write(writer, fed.data(), fed.size()), ssize_t(fed.size()));
   before_load = [&] { ASSERT_EQ(rename(fifo.c_str(), path.c_str()), 0); };
   sample = LoadCheckedSample(path.c_str());
   close(writer);
   ASSERT_NE(sample, nullptr);
   EXPECT_EQ(sample->len, 300u) << "the FIFO put in its place was loaded";
   destroy_sample(sample);
   EXPECT_FALSE(before_load) << "nothing came between the check and the load";
}

// Each effect comes from its own file: four files of different lengths tell them apart. One is a
// link to a file elsewhere, as an installed game's data files often are.
TEST_F(SoundFiles, EachHandleIsLoadedFromItsOwnFile)
{
   const char *names[] = {"beep1.wav", "applause.wav", "glass_break.wav", "mm_1up_sfx.wav"};
   for (int i = 0; i < 4; i++)
      Write(names[i], wav::Plain(1, 22050, 8, 100 * (i + 1)));
   std::string linked = folder + "/" + names[2];
   ASSERT_EQ(rename(linked.c_str(), (folder + "/data.wav").c_str()), 0);
   ASSERT_EQ(symlink("data.wav", linked.c_str()), 0);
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

// The effects the build makes fade out to silence: one that stops on a loud sample clicks there.
TEST(MadeSounds, EveryEffectEndsOnSilence)
{
   constexpr int CLICK = 33;  // of 32767, 0.1 % of full scale: a last sample above it clicks
   constexpr size_t RATE = 22050;  // Hz, the rate the generator writes
   for (const char *name : {"beep1.wav", "applause.wav", "glass_break.wav", "mm_1up_sfx.wav"}) {
      SCOPED_TRACE(name);
      std::ifstream file(std::string(RUDEVADUD_SOUND_DIR) + "/" + name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      // The generator writes canonical files: 16-bit mono samples from byte 44 to the end.
      ASSERT_GT(bytes.size(), 46u);
      ASSERT_EQ(bytes.compare(36, 4, "data"), 0);
      size_t end = bytes.size() - 2;
      int last = int16_t(uint8_t(bytes[end]) | uint8_t(bytes[end + 1]) << 8);
      EXPECT_LE(std::abs(last), CLICK);
      // And it gets there by a fade of some milliseconds: its last millisecond is far below its
      // level 5 to 10 ms before the end. (A fade a tenth as long ends on silence too, with the
      // edge of a click.)
      size_t frames = (bytes.size() - 44) / 2;
      ASSERT_GT(frames, size_t(RATE / 100));
      auto peak = [&](size_t from, size_t to) {
         int top = 0;
         for (size_t i = from; i < to; i++)
            top = std::max(top, std::abs(int(int16_t(uint8_t(bytes[44 + 2 * i]) |
                                                     uint8_t(bytes[45 + 2 * i]) << 8))));
         return top;
      };
      int before = peak(frames - RATE / 100, frames - RATE / 200);
      int last_ms = peak(frames - RATE / 1000, frames);
      EXPECT_LE(last_ms * 4, before) << "last millisecond " << last_ms << ", before " << before;
   }
}

// An effect starts once at volume 100, centre pan and its own pitch, without a loop; a handle
// whose file failed to load starts nothing.
TEST(Effects, EachPlayStartsTheEffectOnceAtTheFixedSettingsAndAnEmptyHandleNothing)
{
   GiveSounds();
   calls.clear();
   PlayEffect(clap);
   PlayEffect(nullptr);
   PlayEffect(OneUp);
   PlayEffect(OneUp);
   EXPECT_EQ(calls, (Calls{"play clap 100 128 1000 0", "play OneUp 100 128 1000 0",
                           "play OneUp 100 128 1000 0"}));
   TakeSounds();
   calls.clear();
}
