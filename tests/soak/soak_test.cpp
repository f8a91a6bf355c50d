// SPDX-License-Identifier: MIT
// A long soak of the rules: frames of play under a seeded random player, with every invariant of
// the rules checked after every frame. Usage: soak_test [--frames=N] [--seed=S] [gtest flags]
#include <allegro.h>
#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "draw.h"
#include "game.h"
#include "input.h"
#include "main.h"
#include "seam.h"
#include "sound.h"

// Plays the game with made-up keys and holds each frame against a second, simpler account of the
// rules. RandomPlayer writes the global key array; PlayAndCheck then copies the game's globals,
// runs HandleInput and, in play, HandleGame, and works out from the copies what must have changed.
// Tally carries score and lives from frame to frame. The calls log is emptied before each half of
// a frame, because its contents are compared exactly. A broken rule ends the run and reports the
// frame and seed needed to repeat it.
static long long frames_to_play = 1000000;
static unsigned long long seed = 20261218;

using Wall = std::bitset<80>;

static Wall Standing()
{
   // Bit row * 16 + col is one brick, so i / 16 gives the row back: brick[4][7] is bit 71.
   Wall w;
   for (int row = 0; row < 5; row++)
      for (int col = 0; col < 16; col++)
         w[row * 16 + col] = brick[row][col].alive != 0;
   return w;
}

// The keys of a player who mixes paddle runs, taps and long holds of every key, plays well for a
// while (following the ball) and sometimes mashes keys at random.
class RandomPlayer {
public:
   explicit RandomPlayer(unsigned long long s) : rng_(s) {}

   void Press()
   {
      // The frame that chooses is not counted, so a pick lasts left_ + 1 frames: with left_ at 1
      // it plays now and once more, and the third call chooses again.
      if (left_-- <= 0)
         Choose();
      for (int k : {KEY_ESC, KEY_ENTER, KEY_LEFT, KEY_RIGHT, KEY_SPACE})
         key[k] = 0;
      switch (mode_) {
      case FOLLOW: {
         // With the centre at 300 no arrow is pressed for a ball at 292 to 308; this slack is
         // wider than the paddle's 5-pixel step, so it does not swing to and fro.
         int centre = player.x1 + 20;
         key[KEY_LEFT] = ball.x < centre - 8;
         key[KEY_RIGHT] = ball.x > centre + 8;
         key[KEY_SPACE] = !ball.moving;
         key[KEY_ENTER] = gamedata.state != STATE_PLAY;
         break;
      }
      case MASH:
         for (int k : {KEY_ENTER, KEY_LEFT, KEY_RIGHT, KEY_SPACE})
            key[k] = Roll(3) == 0;
         key[KEY_ESC] = Roll(200) == 0;
         break;
      default:
         for (int k : held_)
            key[k] = 1;
      }
   }

private:
   enum Mode { HOLD, FOLLOW, MASH };

   // Gives 0 to n - 1; n must be above zero.
   int Roll(int n) { return int(rng_() % unsigned(n)); }

   void Choose()
   {
      // Otherwise the keys of an earlier hold would be pressed along with the new ones.
      held_.clear();
      // Of 20 equal picks, 5 follow the ball, 5 mash and 10 hold keys.
      int pick = Roll(20);
      if (pick < 5) {
         mode_ = FOLLOW;
         left_ = 200 + Roll(1500);
         return;
      }
      if (pick < 10) {
         mode_ = MASH;
         left_ = 10 + Roll(100);
         return;
      }
      mode_ = HOLD;
      // A 0 marks an unused slot, so {0, 0} is a spell with no key down.
      const int choices[][2] = {{KEY_LEFT, 0},  {KEY_RIGHT, 0},    {KEY_SPACE, 0},
                                {KEY_ENTER, 0}, {KEY_LEFT, KEY_RIGHT}, {KEY_ENTER, KEY_SPACE},
                                {KEY_SPACE, KEY_LEFT}, {0, 0},     {KEY_ESC, 0}};
      const auto &c = choices[Roll(9)];
      for (int k : c)
         if (k)
            held_.push_back(k);
      // Escape is tapped whatever the roll; counting the choosing frame, a tap lasts 2 or 3 frames
      // and a hold 2 to 301.
      bool tap = Roll(2) == 0 || c[0] == KEY_ESC;
      left_ = tap ? 1 + Roll(2) : 1 + Roll(300);
   }

   std::mt19937_64 rng_;
   Mode mode_ = HOLD;
   int left_ = 0;
   std::vector<int> held_;
};

// What the rules let us know of the match from the outside.
struct Tally {
   long long frames = 0, matches = 0, walls = 0, extra_lives = 0, balls_lost = 0;
   int match_points = 0;  // points of every brick knocked out in this match
   int lives = 10;        // 10 plus the extra lives given less the balls lost
};

static int Count(const std::string &effect)
{
   int n = 0;
   for (const std::string &c : calls)
      n += c == Play(effect);
   return n;
}

static bool AllowedStep(int dx, int dy)
{
   const int steps[][2] = {{0, -5}, {0, 5}, {5, -2}, {5, 2}, {-5, -2}, {-5, 2},
                           {2, -4}, {2, 4}, {-2, -4}, {-2, 4}};
   for (const auto &s : steps)
      if (s[0] == dx && s[1] == dy)
         return true;
   return false;
}

// One frame as the shell runs it (the pause is the seam's), then every check of the rules.
static void PlayAndCheck(Tally &t)
{
   calls.clear();
   const GameData g0 = gamedata;
   const Player p0 = player;
   const Ball b0 = ball;
   const bool left = key[KEY_LEFT], right = key[KEY_RIGHT], space = key[KEY_SPACE];
   const bool enter = key[KEY_ENTER], escape = key[KEY_ESC];

   HandleInput();

   // The keys.
   ASSERT_EQ(gamedata.running, escape ? 0 : 1);
   // Set again after Escape, or the next frame's check would find 0 with the key up.
   gamedata.running = 1;
   if (g0.state == STATE_PLAY) {
      // Left is applied and clamped before right, so the two do not cancel near the edge: from 3
      // the paddle goes to 0, then 5.
      int x1 = p0.x1;
      if (left)
         x1 = std::max(0, x1 - 5);
      if (right)
         x1 = std::min(600, x1 + 5);
      ASSERT_EQ(player.x1, x1);
      if (space && !b0.moving) {
         ASSERT_TRUE(ball.moving == 1 && ball.dx == 0 && ball.dy == -5 && ball.x == b0.x &&
                     ball.y == b0.y);
      }
   } else {
      ASSERT_EQ(player.x1, g0.state == STATE_GAMEOVER && enter ? 280 : p0.x1);
   }
   if (g0.state == STATE_TITLE) {
      ASSERT_EQ(gamedata.state, enter ? STATE_PLAY : STATE_TITLE);
   }
   if (g0.state == STATE_GAMEOVER && enter) {
      ASSERT_EQ(calls, Calls{"rest 2000"});
      ASSERT_TRUE(gamedata.state == STATE_TITLE && gamedata.lives == 10 && gamedata.score == 0 &&
                  gamedata.lastbonus == 0 && ball.moving == 0 && Standing().all());
      t.matches++;
      t.match_points = 0;
      t.lives = 10;
   }
   calls.clear();

   // The step.
   const bool step = gamedata.state == STATE_PLAY;
   // Taken after the keys, since Space may just have launched the ball and this step must already
   // move it.
   const Ball b1 = ball;
   const Wall before = Standing();
   const int lastbonus = gamedata.lastbonus;
   if (step)
      HandleGame();
   // Sampled, and done before the checks, so a change that drawing made to the rules' state would
   // show.
   if (t.frames % 97 == 0)
      DrawGame();

   ASSERT_TRUE(player.x1 >= 0 && player.x1 <= 600 && player.x2 == player.x1 + 40 &&
               player.y1 == 440 && player.y2 == 450);
   ASSERT_TRUE(gamedata.state >= STATE_TITLE && gamedata.state <= STATE_GAMEOVER);
   if (!step) {
      ASSERT_TRUE(CallsOf("play").empty()) << "no effect without a game step";
      return;
   }
   const Wall after = Standing();
   // Clearing the last brick rebuilds the wall within the step, so that brick is not seen missing;
   // what stood before is then what was knocked out, and must still be a single brick.
   const bool rebuilt = after.all() && !before.all();
   Wall knocked = before & ~after;
   if (rebuilt)
      knocked = before;
   ASSERT_LE(knocked.count(), 1u) << "at most one brick a step";
   int points = 0;
   // Row 0 pays 50 and row 4 pays 10: for bit 71, 50 - 10 * 4.
   for (int i = 0; i < 80; i++)
      if (knocked[i])
         points += 50 - 10 * (i / 16);
   t.match_points += points;
   ASSERT_EQ(gamedata.score - g0.score, points);
   ASSERT_EQ(gamedata.score, t.match_points);

   int bumps = 0, lost = 0;
   if (b1.moving) {
      ASSERT_EQ(ball.x, b1.x + b1.dx);
      ASSERT_EQ(ball.y, b1.y + b1.dy);
      // Contacts add up: a ball past the side and the top at once must give two bumps.
      bumps = int(knocked.count()) +
              inside(ball.x, ball.y, player.x1, player.x2, player.y1, player.y2) +
              (ball.x < 0 || ball.x > 640) + (ball.y < 0);
      // A ball at 478 falling by 5 reaches 483 and is lost; one at exactly 480 is not.
      lost = ball.y > 480;
      ASSERT_TRUE(AllowedStep(ball.dx, ball.dy)) << ball.dx << ", " << ball.dy;
   } else {
      ASSERT_TRUE(ball.x == player.x1 + 20 && ball.y == 435) << "placed on the paddle";
   }
   ASSERT_TRUE(ball.x >= -5 && ball.x <= 645 && ball.y >= -5 && ball.y <= 485)
      << "within a step of the play area: " << ball.x << ", " << ball.y;
   ASSERT_EQ(Count("bump"), bumps);
   ASSERT_EQ(Count("lose"), lost);
   ASSERT_EQ(Count("clap"), rebuilt ? 1 : 0);
   if (rebuilt) {
      ASSERT_EQ(ball.moving, 0);
   }
   int ones = Count("OneUp");
   ASSERT_LE(ones, 1);
   if (ones) {
      // The next bonus counts from the score reached, not from a round thousand: after one at 1040
      // the next needs 2040.
      ASSERT_GE(gamedata.score, lastbonus + 1000);
      ASSERT_EQ(gamedata.lastbonus, gamedata.score);
   }
   ASSERT_EQ(gamedata.checkscore, gamedata.score);
   ASSERT_LT(gamedata.score, gamedata.lastbonus + 1000) << "no extra life missed";
   // The total catches an effect that none of the counts above looks for.
   ASSERT_EQ(CallsOf("play").size(), size_t(bumps + lost + (rebuilt ? 1 : 0) + ones));
   t.lives += ones - lost;
   ASSERT_EQ(gamedata.lives, t.lives);
   ASSERT_GE(gamedata.lives, 0);
   ASSERT_EQ(gamedata.state == STATE_GAMEOVER, gamedata.lives == 0);
   t.walls += rebuilt;
   t.extra_lives += ones;
   t.balls_lost += lost;
}

TEST(Soak, AMillionFramesOfRandomPlayKeepEveryRule)
{
   // The depth applies to bitmaps created afterwards; screen is a memory bitmap here, so DrawGame
   // needs no graphics mode.
   set_color_depth(8);
   buffer = create_bitmap(640, 480);
   screen = create_bitmap(640, 480);
   SetStartingValues();
   GiveSounds();
   RandomPlayer keys(seed);
   Tally t;
   for (t.frames = 0; t.frames < frames_to_play; t.frames++) {
      keys.Press();
      PlayAndCheck(t);
      if (::testing::Test::HasFatalFailure()) {
         ADD_FAILURE() << "at frame " << t.frames << " with seed " << seed;
         break;
      }
   }
   std::printf("seed %llu: %lld frames, %lld matches reset, %lld walls cleared, %lld extra lives, "
               "%lld balls lost\n",
               seed, t.frames, t.matches, t.walls, t.extra_lives, t.balls_lost);
   RecordProperty("frames", std::to_string(t.frames));
   // These fail a run that never reached the rules in question, so a very small --frames does not
   // pass.
   EXPECT_GT(t.matches, 0);
   EXPECT_GT(t.walls, 0) << "the player cleared at least one wall";
   EXPECT_GT(t.extra_lives, 0);
   TakeSounds();
   destroy_bitmap(screen);
   destroy_bitmap(buffer);
   screen = buffer = nullptr;
   for (int k = 0; k < KEY_MAX; k++)
      key[k] = 0;
}

int main(int argc, char **argv)
{
   ::testing::InitGoogleTest(&argc, argv);
   // InitGoogleTest has already removed the flags it knows; other unknown arguments are ignored.
   for (int i = 1; i < argc; i++) {
      if (std::strncmp(argv[i], "--frames=", 9) == 0)
         frames_to_play = std::atoll(argv[i] + 9);
      else if (std::strncmp(argv[i], "--seed=", 7) == 0)
         seed = std::strtoull(argv[i] + 7, nullptr, 10);
   }
   return RUN_ALL_TESTS();
}
