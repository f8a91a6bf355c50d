// SPDX-License-Identifier: MIT
// The three screens, drawn headless at the default 8-bit depth and at 32 bits.
#include <allegro.h>
#include <gtest/gtest.h>

#include "draw.h"
#include "screen_fixture.h"

INSTANTIATE_TEST_SUITE_P(Depths, Screen, ::testing::Values(8, 32),
                         [](const auto &info) { return std::to_string(info.param) + "bit"; });

// The screens are compared with the golden pictures of tests/data, which the rules describe.
TEST_P(Screen, TheTitleShowsItsTwoTextsAndNothingElse)
{
   gamedata.state = STATE_TITLE;
   DrawGame();
   EXPECT_EQ(Differences(buffer, golden::Title()), 0);
   EXPECT_EQ(Differences(screen, golden::Title()), 0);
}

TEST_P(Screen, GameOverShowsTheFinalScoreACreditAndAnAddress)
{
   for (int score : {150, 1230, 0}) {
      SCOPED_TRACE("score " + std::to_string(score));
      gamedata.state = STATE_GAMEOVER;
      gamedata.score = score;
      DrawGame();
      EXPECT_EQ(Differences(buffer, golden::GameOver(score)), 0);
   }
}

TEST_P(Screen, TheFullWallIsASolidBlockInFiveBands)
{
   DrawGame();
   struct Band {
      int top, bottom, r, g, b;
   } const bands[] = {{0, 19, 200, 0, 0},  {20, 39, 0, 200, 0}, {40, 59, 0, 0, 200},
                      {60, 79, 0, 200, 0}, {80, 100, 200, 0, 0}};
   for (const Band &band : bands)
      for (int y = band.top; y <= band.bottom; y++)
         for (int x = y < 20 ? 100 : 0; x < 640; x++)
            ASSERT_EQ(At(x, y), makecol(band.r, band.g, band.b)) << "at " << x << ", " << y;
   for (int x = 0; x < 640; x++)
      ASSERT_EQ(At(x, 101), 0) << "below the wall at x " << x;
   if (GetParam() == 32) {
      int red = At(320, 90);
      EXPECT_EQ(getr32(red), 200);
      EXPECT_EQ(getg32(red), 0);
      EXPECT_EQ(getb32(red), 0);
   }
}

// A match's first frame, and the status lines of later ones over the wall's corner.
TEST_P(Screen, ScoreAndLivesArePrintedOverTheWallsCorner)
{
   struct {
      int score, lives;
   } const cases[] = {{0, 10}, {1230, 11}, {40, 9}};
   for (const auto &c : cases) {
      SCOPED_TRACE("score " + std::to_string(c.score) + ", lives " + std::to_string(c.lives));
      gamedata.score = c.score;
      gamedata.lives = c.lives;
      DrawGame();
      EXPECT_EQ(Differences(buffer, golden::Play(c.score, c.lives)), 0);
      EXPECT_EQ(At(0, 0), makecol(200, 0, 0)) << "the wall shows around the text";
   }
}

TEST_P(Screen, ThePaddleAndTheRestingBallAreWhite)
{
   DrawGame();
   for (int y = 440; y <= 450; y++)
      for (int x = 280; x <= 320; x++)
         ASSERT_EQ(At(x, y), White()) << "paddle at " << x << ", " << y;
   for (int y = 440; y <= 450; y++) {
      EXPECT_EQ(At(279, y), 0);
      EXPECT_EQ(At(321, y), 0);
   }
   EXPECT_EQ(At(300, 451), 0);
   EXPECT_EQ(At(300, 435), White());
   EXPECT_EQ(At(300, 430), White());
   EXPECT_EQ(At(295, 435), White());
   EXPECT_EQ(At(305, 435), White());
   EXPECT_EQ(At(300, 429), 0) << "radius 5";
   EXPECT_EQ(At(294, 435), 0);
   EXPECT_EQ(At(306, 435), 0);
}

TEST_P(Screen, AKnockedOutBrickLeavesTheBackgroundShowing)
{
   brick[4][7].alive = 0;
   DrawGame();
   for (int y = 81; y <= 100; y++)
      for (int x = 281; x <= 319; x++)
         ASSERT_EQ(At(x, y), 0) << "at " << x << ", " << y;
   EXPECT_EQ(At(280, 90), makecol(200, 0, 0)) << "the neighbour's shared edge";
   EXPECT_EQ(At(320, 90), makecol(200, 0, 0));
   EXPECT_EQ(At(300, 80), makecol(0, 200, 0)) << "the brick above's bottom edge";
}

// The white pixels on the line through the ball's centre across the edge it is beyond (its row
// for a side edge, its column for the top and bottom) are those of its diameter that lie on the
// screen: none where it lies wholly beyond.
TEST_P(Screen, ABallBeyondAnEdgeIsDrawnClipped)
{
   struct {
      int x, y;
      bool across_x;      // the line through the centre runs along x (the ball is past a side)
      int first, last;    // the white pixels on it, or -1, -1 for none
   } const cases[] = {{645, 300, true, -1, -1}, {642, 300, true, 637, 639},
                      {-3, 300, true, 0, 2},    {300, -4, false, 0, 1},
                      {300, 484, false, 479, 479}, {300, 485, false, -1, -1}};
   for (const auto &c : cases) {
      SCOPED_TRACE("ball at " + std::to_string(c.x) + ", " + std::to_string(c.y));
      ball = {1, c.x, c.y, 0, 0};
      player = {0, 40, 440, 450};
      DrawGame();
      int first = -1, last = -1, count = 0;
      for (int i = 0; i < (c.across_x ? 640 : 480); i++)
         if (At(c.across_x ? i : c.x, c.across_x ? c.y : i) == White()) {
            first = first < 0 ? i : first;
            last = i;
            count++;
         }
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
      EXPECT_EQ(count, c.first < 0 ? 0 : c.last - c.first + 1) << "no gap";
   }
}

TEST_P(Screen, EachFrameIsOneFullScreenCopyOfTheBuffer)
{
   DrawGame();
   EXPECT_EQ(CallsOf("blit"), Calls{"blit buffer screen 0 0 0 0 640 480"});
   EXPECT_EQ(Differences(buffer, screen), 0);
   gamedata.state = STATE_TITLE;
   calls.clear();
   DrawGame();
   EXPECT_EQ(calls.size(), 1u);
   EXPECT_EQ(Differences(buffer, screen), 0);
}

TEST_P(Screen, AStateOutsideTheThreeDrawsABlankFrame)
{
   clear_to_color(screen, White());
   gamedata.state = 0;
   DrawGame();
   BITMAP *expected = Blank();
   EXPECT_EQ(Differences(screen, expected), 0);
   destroy_bitmap(expected);
}

TEST_P(Screen, EveryFrameIsDrawnAfreshOverWhateverTheBufferHeld)
{
   for (int state : {STATE_TITLE, STATE_PLAY, STATE_GAMEOVER}) {
      SCOPED_TRACE("state " + std::to_string(state));
      gamedata.state = state;
      clear_bitmap(buffer);
      DrawGame();
      BITMAP *fresh = Blank();
      blit(screen, fresh, 0, 0, 0, 0, 640, 480);
      rectfill(buffer, 0, 0, 639, 479, White());
      DrawGame();
      EXPECT_EQ(Differences(screen, fresh), 0) << "nothing of the previous frame shows";
      destroy_bitmap(fresh);
   }
}
