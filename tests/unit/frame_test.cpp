// SPDX-License-Identifier: MIT
// One frame: input, the game step only in play, drawing, then the 10 ms pause.
#include <allegro.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "main.h"
#include "platform.h"
#include "screen_fixture.h"
#include "sound.h"

// A frame at the default depth with the key array cleared around it.
class Frame : public Screen {
protected:
   // Screen's set-up goes first so that the title state set here stands; the key array is global
   // and would carry a pressed key over from another test.
   void SetUp() override
   {
      Screen::SetUp();
      gamedata.state = STATE_TITLE;
      for (int k = 0; k < KEY_MAX; k++)
         key[k] = 0;
   }
   void TearDown() override
   {
      for (int k = 0; k < KEY_MAX; k++)
         key[k] = 0;
      Screen::TearDown();
   }
   // Reads the screen, not the buffer, so a frame that was drawn but not copied fails.
   static int ScreenAt(int x, int y) { return getpixel(screen, x, y); }
};

INSTANTIATE_TEST_SUITE_P(DefaultDepth, Frame, ::testing::Values(8),
                         [](const auto &info) { return std::to_string(info.param) + "bit"; });

const std::string copy = "blit buffer screen 0 0 0 0 640 480";

TEST_P(Frame, WithNoKeyTheFirstFrameDrawsTheTitleThenPauses)
{
   GameMain();
   EXPECT_EQ(calls, (Calls{copy, "rest 10"}));
   EXPECT_EQ(gamedata.state, STATE_TITLE);
   EXPECT_EQ(ScreenAt(300, 445), 0) << "no paddle on the title";
}

TEST_P(Frame, EnterOnTheTitleRunsTheGameStepAndDrawsPlayInTheSameFrame)
{
   // Moved off its resting place, so that 300 and 435 can only come from the step: the paddle's
   // left edge 280 + 20, and 5 above its top at 440.
   ball.x = ball.y = 0;
   key[KEY_ENTER] = 1;
   GameMain();
   EXPECT_EQ(gamedata.state, STATE_PLAY);
   EXPECT_EQ(ball.x, 300) << "the step placed the ball on the paddle";
   EXPECT_EQ(ball.y, 435);
   EXPECT_EQ(ScreenAt(300, 445), White());
   EXPECT_EQ(ScreenAt(300, 432), White());
   EXPECT_EQ(calls, (Calls{copy, "rest 10"}));
}

TEST_P(Frame, TheStepRunsOnlyInPlay)
{
   gamedata.state = STATE_GAMEOVER;
   // The same flight is tried in both states: it stays at 300 on game over and moves to 295 in
   // play.
   ball = {1, 300, 300, 0, -5};
   GameMain();
   EXPECT_EQ(ball.y, 300);
   gamedata.state = STATE_PLAY;
   GameMain();
   EXPECT_EQ(ball.y, 295);
}

TEST_P(Frame, EffectsStartInTheStepBeforeTheCopyAndThePause)
{
   gamedata.state = STATE_PLAY;
   // The step takes the ball from 100 to 95, into brick[4][7], which spans 280 to 320 across and
   // 80 to 100 down; (285, 90) lies in that brick and clear of the ball.
   ball = {1, 300, 100, 0, -5};
   GameMain();
   EXPECT_EQ(calls, (Calls{Play("bump"), copy, "rest 10"}));
   EXPECT_EQ(ScreenAt(285, 90), 0) << "the frame already shows the brick gone";
}

TEST_P(Frame, EscapeOnTheTitleEndsTheLoopAfterTheFrameIsDrawn)
{
   // Escape clears the running flag but does not cut the frame short.
   key[KEY_ESC] = 1;
   GameMain();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(calls, (Calls{copy, "rest 10"}));
   EXPECT_EQ(ScreenAt(320, 103), getpixel(buffer, 320, 103));
}

TEST_P(Frame, EscapeAndEnterOnTheTitleStillRunOneStepInPlay)
{
   key[KEY_ESC] = key[KEY_ENTER] = 1;
   GameMain();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(gamedata.state, STATE_PLAY);
   EXPECT_EQ(ScreenAt(300, 445), White());
   EXPECT_EQ(calls, (Calls{copy, "rest 10"}));
}

TEST_P(Frame, LosingTheLastLifeShowsGameOverInThatFrame)
{
   gamedata.state = STATE_PLAY;
   gamedata.lives = 1;
   gamedata.score = 420;
   // One step takes the ball to 483, past 480, and with it the last life; the state changes before
   // the drawing.
   ball = {1, 300, 478, 0, 5};
   GameMain();
   EXPECT_EQ(gamedata.state, STATE_GAMEOVER);
   EXPECT_EQ(calls, (Calls{Play("lose"), copy, "rest 10"}));
   EXPECT_EQ(ScreenAt(300, 445), 0) << "no paddle on the game-over screen";
}

TEST_P(Frame, EnterAndEscapeOnGameOverPauseTwoSecondsDrawTheTitleAndEnd)
{
   gamedata.state = STATE_GAMEOVER;
   key[KEY_ESC] = key[KEY_ENTER] = 1;
   GameMain();
   EXPECT_EQ(calls, (Calls{"rest 2000", copy, "rest 10"}));
   EXPECT_EQ(gamedata.state, STATE_TITLE);
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(Differences(screen, golden::Title()), 0);
}

TEST(Shutdown, ReleasesEachLoadedEffectThenTheBufferThenTheLibraryOnce)
{
   for (bool lose_loaded : {true, false}) {
      SCOPED_TRACE(lose_loaded ? "all four loaded" : "\"glass_break.wav\" failed to load");
      GiveSounds();
      if (!lose_loaded) {
         // Freed before the log is cleared, so this release is not counted; the null pointer then
         // stands for an effect that did not load, which GameExit must pass over.
         destroy_sample(lose);
         lose = nullptr;
      }
      // Made anew each round, since GameExit destroys it and leaves the pointer null.
      buffer = create_bitmap(640, 480);
      calls.clear();
      GameExit();
      Calls expected{"destroy_sample bump", "destroy_sample clap", "destroy_sample lose",
                     "destroy_sample OneUp", "destroy_bitmap buffer", "allegro_exit"};
      if (!lose_loaded)
         expected.erase(expected.begin() + 2);
      EXPECT_EQ(calls, expected);
      EXPECT_EQ(bump, nullptr);
      EXPECT_EQ(clap, nullptr);
      EXPECT_EQ(lose, nullptr);
      EXPECT_EQ(OneUp, nullptr);
      EXPECT_EQ(buffer, nullptr);
   }
}

TEST(Shutdown, UnderAnInstallationGivenUpOnGivesTheScreenAndKeysBackAndLeavesTheLibrary)
{
   std::atomic<int> stop{0};
   sound_seam.Shut();
   // The rest depends on this false result, after which GameExit must leave out allegro_exit.
   ASSERT_FALSE(InstallSoundWithin(20, &stop));
   GiveSounds();
   buffer = create_bitmap(640, 480);
   calls.clear();
   GameExit();
   // Opened only after GameExit has run, so that the installation is still given up on while it
   // picks what to release.
   sound_seam.Open();
   // In Allegro -1 is GFX_TEXT, the return to text mode.
   EXPECT_EQ(calls, (Calls{"destroy_sample bump", "destroy_sample clap", "destroy_sample lose",
                           "destroy_sample OneUp", "destroy_bitmap buffer", "set_gfx_mode -1",
                           "remove_keyboard"}));
}
