// SPDX-License-Identifier: MIT
// What the game tells of a display it cannot have, and its watch on the sound driver's calls.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform.h"
#include "seam.h"

// Sets or unsets DISPLAY for one test and puts back what it was.
class DisplayVariable : public ::testing::Test {
protected:
   void SetUp() override
   {
      const char *was = std::getenv("DISPLAY");
      had_ = was != nullptr;
      if (was)
         was_ = was;
   }
   void TearDown() override
   {
      if (had_)
         setenv("DISPLAY", was_.c_str(), 1);
      else
         unsetenv("DISPLAY");
   }
   bool had_ = false;
   std::string was_;
};

TEST_F(DisplayVariable, AnUnsetDisplayIsSaidSo)
{
   unsetenv("DISPLAY");
   EXPECT_EQ(DisplayProblem(), "DISPLAY is not set");
   setenv("DISPLAY", "", 1);
   EXPECT_EQ(DisplayProblem(), "DISPLAY is not set");
}

TEST_F(DisplayVariable, ADisplayThatDoesNotOpenIsNamed)
{
   setenv("DISPLAY", ":65000.3", 1);
   EXPECT_EQ(DisplayProblem(), "cannot open the X display \":65000.3\"");
}

// How much longer than asked a wait may take. 100 ms waits took at most 0.15 s more in 600 runs
// with two busy processes on the same two cores as the tests, the rest of a shared machine at a
// load of 35 to 45 besides (median 4 ms more, one run in a hundred over 68 ms).
constexpr double BUSY_MARGIN = 0.4;  // s

// The sound driver's calls, watched: each on a small thread that takes no termination request,
// given up on at its bound or at a request, and never one under another.
class SoundWatch : public ::testing::Test {
protected:
   void TearDown() override { sound_seam.Open(); }
   static double Seconds(std::chrono::steady_clock::time_point since)
   {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
   }
   std::atomic<int> stop{0};
};

TEST_F(SoundWatch, TheCallsRunOnASmallThreadThatTakesNoTerminationRequest)
{
   ASSERT_TRUE(InstallSoundWithin(60000, &stop));
   ASSERT_TRUE(RemoveSoundWithin(60000));
   std::lock_guard<std::mutex> locked(sound_seam.lock);
   EXPECT_GT(sound_seam.installs, 0);
   EXPECT_GT(sound_seam.removals, 0);
   EXPECT_TRUE(sound_seam.requests_held);
   EXPECT_GT(sound_seam.largest_stack, 0u);
   EXPECT_LE(sound_seam.largest_stack, 1u << 20) << "no 8 MB default stack";
}

TEST_F(SoundWatch, AnInstallationThatHangsIsGivenUpOnAtItsBoundOrAtARequest)
{
   sound_seam.Shut();
   EXPECT_FALSE(InstallSoundWithin(50, &stop));
   auto asked = std::chrono::steady_clock::now();
   std::thread request([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = SIGTERM;
   });
   EXPECT_FALSE(InstallSoundWithin(30000, &stop));
   request.join();
   double waited = Seconds(asked);
   EXPECT_GE(waited, 0.1) << "the wait lasts until the request";
   EXPECT_LT(waited, 0.1 + BUSY_MARGIN) << "the request ends the wait, not the bound";
}

TEST_F(SoundWatch, NothingIsRemovedWhileAnInstallationGivenUpOnStillRuns)
{
   sound_seam.Shut();
   ASSERT_FALSE(InstallSoundWithin(50, &stop));
   int removals = sound_seam.removals;
   EXPECT_FALSE(RemoveSoundWithin(60000)) << "the library must be left under the call";
   EXPECT_EQ(sound_seam.removals, removals);
   sound_seam.Open();
   // The watch notes the return a moment after the seam's call has ended.
   auto opened = std::chrono::steady_clock::now();
   bool removed = false;
   while (!removed && Seconds(opened) < 10) {
      removed = RemoveSoundWithin(60000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   EXPECT_TRUE(removed) << "once it has returned";
   EXPECT_EQ(sound_seam.removals, removals + 1);
}

TEST_F(SoundWatch, ARemovalThatHangsIsGivenUpOnAtItsBound)
{
   ASSERT_TRUE(InstallSoundWithin(60000, &stop));
   sound_seam.Shut();
   auto asked = std::chrono::steady_clock::now();
   EXPECT_FALSE(RemoveSoundWithin(100));
   double waited = Seconds(asked);
   EXPECT_GE(waited, 0.1) << "the whole bound is waited";
   EXPECT_LT(waited, 0.1 + BUSY_MARGIN) << "and no longer";
}

// The library's timer driver as the pauses see it: its own rest, recorded and returning at once.
static int library_rests = 0;  // rests the driver's own rest was given
static void LibraryRest(unsigned int, void (*)())
{
   library_rests++;
}

// A plain pause lasts its whole time until the pauses are ended, then returns at once, whatever
// its length; one with a callback stays the library's. (Reset's 2 s pause is such a plain rest.)
TEST(Pauses, APauseLastsItsTimeUntilARequestEndsIt)
{
   using Clock = std::chrono::steady_clock;
   auto seconds = [](Clock::time_point since) {
      return std::chrono::duration<double>(Clock::now() - since).count();
   };
   TIMER_DRIVER library = {};
   library.rest = LibraryRest;
   timer_driver = &library;
   LetPausesEnd();
   ASSERT_NE(timer_driver, &library);
   timer_driver->rest(5, [] {});
   EXPECT_EQ(library_rests, 1) << "a rest with a callback is the library's";
   auto paused = Clock::now();
   timer_driver->rest(50, nullptr);
   EXPECT_GE(seconds(paused), 0.05) << "the pause keeps its length";
   EXPECT_EQ(library_rests, 1);
   std::thread request([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EndPauses();
   });
   paused = Clock::now();
   timer_driver->rest(20000, nullptr);
   request.join();
   EXPECT_LT(seconds(paused), 10) << "the request ends the pause in progress";
   paused = Clock::now();
   timer_driver->rest(20000, nullptr);
   EXPECT_LT(seconds(paused), 10) << "and every later one at once";
   timer_driver = nullptr;
}
