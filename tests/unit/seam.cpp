// SPDX-License-Identifier: MIT
// The tests' link seam: the library's play_sample, rest and blit, recorded in one log.
#include "seam.h"

#include <algorithm>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "main.h"
#include "sound.h"

std::vector<std::string> &calls = *new std::vector<std::string>;

std::vector<std::string> CallsOf(const std::string &word)
{
   std::vector<std::string> found;
   for (const std::string &call : calls)
      if (call.compare(0, word.size() + 1, word + " ") == 0)
         found.push_back(call);
   return found;
}

// The name of a sample handle as the game knows it.
static std::string SampleName(const SAMPLE *spl)
{
   if (!spl)
      return "null";
   if (spl == bump)
      return "bump";
   if (spl == clap)
      return "clap";
   if (spl == lose)
      return "lose";
   if (spl == OneUp)
      return "OneUp";
   return "other";
}

// The name of a bitmap as the game knows it.
static std::string BitmapName(const BITMAP *bmp)
{
   if (bmp && bmp == buffer)
      return "buffer";
   if (bmp && bmp == screen)
      return "screen";
   return "other";
}

extern "C" int play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop)
{
   calls.push_back("play " + SampleName(spl) + " " + std::to_string(vol) + " " +
                   std::to_string(pan) + " " + std::to_string(freq) + " " +
                   std::to_string(loop));
   return 0;
}

extern "C" void rest(unsigned int time)
{
   calls.push_back("rest " + std::to_string(time));
}

// Records the copy, then lets the library's own blit do it.
extern "C" void blit(BITMAP *source, BITMAP *dest, int source_x, int source_y, int dest_x,
                     int dest_y, int width, int height)
{
   calls.push_back("blit " + BitmapName(source) + " " + BitmapName(dest) + " " +
                   std::to_string(source_x) + " " + std::to_string(source_y) + " " +
                   std::to_string(dest_x) + " " + std::to_string(dest_y) + " " +
                   std::to_string(width) + " " + std::to_string(height));
   using Blit = void (*)(BITMAP *, BITMAP *, int, int, int, int, int, int);
   static Blit library_blit = reinterpret_cast<Blit>(dlsym(RTLD_NEXT, "blit"));
   library_blit(source, dest, source_x, source_y, dest_x, dest_y, width, height);
}

// Records the release, then lets the library's own destroy_sample do it.
extern "C" void destroy_sample(SAMPLE *spl)
{
   calls.push_back("destroy_sample " + SampleName(spl));
   using Destroy = void (*)(SAMPLE *);
   static Destroy library_destroy = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "destroy_sample"));
   library_destroy(spl);
}

// Records the release, then lets the library's own destroy_bitmap do it.
extern "C" void destroy_bitmap(BITMAP *bitmap)
{
   calls.push_back("destroy_bitmap " + BitmapName(bitmap));
   using Destroy = void (*)(BITMAP *);
   static Destroy library_destroy = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "destroy_bitmap"));
   library_destroy(bitmap);
}

// Records the shutdown and leaves the library running for the tests that follow.
extern "C" void allegro_exit()
{
   calls.push_back("allegro_exit");
}

// Records a change of video mode; the tests' screen is a memory bitmap that stays.
extern "C" int set_gfx_mode(int card, int, int, int, int)
{
   calls.push_back("set_gfx_mode " + std::to_string(card));
   return 0;
}

extern "C" void remove_keyboard()
{
   calls.push_back("remove_keyboard");
}

SoundSeam &sound_seam = *new SoundSeam;

// Notes one call of the sound driver on its thread, and waits while the gate is shut.
static void SoundCall(int SoundSeam::*count)
{
   sigset_t held;
   pthread_sigmask(SIG_BLOCK, nullptr, &held);
   pthread_attr_t attributes;
   std::size_t stack = 0;
   if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
   }
   std::unique_lock<std::mutex> locked(sound_seam.lock);
   sound_seam.*count += 1;
   sound_seam.running++;
   for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      sound_seam.requests_held = sound_seam.requests_held && sigismember(&held, signal) == 1;
   sound_seam.largest_stack = std::max(sound_seam.largest_stack, stack);
   sound_seam.changed.wait(locked, [] { return !sound_seam.shut; });
   sound_seam.running--;
   sound_seam.changed.notify_all();
}

extern "C" int install_sound(int, int, const char *)
{
   SoundCall(&SoundSeam::installs);
   return 0;
}

extern "C" void remove_sound()
{
   SoundCall(&SoundSeam::removals);
}

void SoundSeam::Shut()
{
   std::lock_guard<std::mutex> locked(lock);
   shut = true;
}

void SoundSeam::Open()
{
   std::unique_lock<std::mutex> locked(lock);
   shut = false;
   changed.notify_all();
   changed.wait(locked, [this] { return running == 0; });
}

void GiveSounds()
{
   TakeSounds();
   bump = create_sample(16, 0, 22050, 8);
   clap = create_sample(16, 0, 22050, 8);
   lose = create_sample(16, 0, 22050, 8);
   OneUp = create_sample(16, 0, 22050, 8);
}

void TakeSounds()
{
   for (SAMPLE **handle : {&bump, &clap, &lose, &OneUp}) {
      if (*handle)
         destroy_sample(*handle);
      *handle = nullptr;
   }
}

// The library, started once without any platform driver: memory bitmaps, drawing and colours.
// An 8-bit video mode starts with the default palette; headless it must be set by hand, or
// every colour would map to the same index.
class HeadlessLibrary : public ::testing::Environment {
public:
   void SetUp() override
   {
      ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
      set_palette(default_palette);
      ASSERT_NE(makecol8(255, 255, 255), makecol8(200, 0, 0));
   }
};

static ::testing::Environment *const headless =
   ::testing::AddGlobalTestEnvironment(new HeadlessLibrary);
