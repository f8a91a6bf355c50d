// SPDX-License-Identifier: MIT
// The rules: records, Reset, inside and the game step, with the effects each event starts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "fixture.h"
#include "game.h"
#include "seam.h"

// Checks the step function HandleGame, along with SetStartingValues, Reset and inside, by setting
// the shared records (gamedata, player, ball, brick), running a call and comparing what the
// records and the log hold afterwards. HandleGame moves a flying ball before it looks for hits, so
// a test that wants a hit at a given point starts the ball one step short of it. Effects and
// pauses are only logged in calls, in the order they were started. That log keeps growing within a
// test, so it is cleared wherever later events are to be compared alone.
TEST_F(Match, StartingValuesGiveTheTitleAFullWallAndTenLives)
{
   SetStartingValues();
   EXPECT_TRUE(AtTheStart());
   EXPECT_EQ(gamedata.running, 1);
   // The colours mirror around the middle row: rows 0 and 4 share one and rows 1 and 3 another.
   // Colour alone therefore does not tell a row, while its points do.
   const int rgb[5][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {0, 200, 0}, {200, 0, 0}};
   for (int row = 0; row < 5; row++) {
      for (int col = 0; col < 16; col++) {
         const Brick &b = brick[row][col];
         SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
         EXPECT_EQ(b.x1, 40 * col);
         EXPECT_EQ(b.y1, 20 * row);
         EXPECT_EQ(b.x2, 40 * col + 40);
         EXPECT_EQ(b.y2, 20 * row + 20);
         EXPECT_EQ(b.color, makecol(rgb[row][0], rgb[row][1], rgb[row][2]));
      }
   }
   // Setting the values starts no effect and no pause; the two-second rest belongs to Reset alone.
   EXPECT_TRUE(calls.empty());
}

TEST_F(Match, ResetRestoresTheMatchThenPausesTwoSeconds)
{
   // Each record is moved away from its starting values first, so a field that Reset forgot would
   // show up below.
   gamedata = {STATE_GAMEOVER, 0, 1230, 0, 1230, 1040};
   player = {600, 640, 440, 450};
   ball = {1, 123, 481, 5, 2};
   brick[2][5].alive = 0;
   brick[4][15].alive = 0;

   Reset();

   EXPECT_TRUE(AtTheStart());
   EXPECT_EQ(gamedata.running, 0) << "Reset leaves running as it was";
   EXPECT_EQ(gamedata.checkscore, 0);
   EXPECT_EQ(ball.x, 123) << "the ball's place and steps are left to the next step";
   EXPECT_EQ(ball.y, 481);
   EXPECT_EQ(ball.dx, 5);
   EXPECT_EQ(ball.dy, 2);
   EXPECT_EQ(brick[4][15].x1, 600);
   // The seam's rest only writes the log entry, so the test does not wait the two seconds.
   EXPECT_EQ(calls, Calls{"rest 2000"});
}

TEST_F(Match, AMatchAfterResetEarnsItsFirstExtraLifeAtAThousandAgain)
{
   // A leftover 5040 would put the next extra life at 6040. Because Reset clears it, 990 gives
   // nothing and 1000 gives the life.
   gamedata.lastbonus = 5040;
   Reset();
   gamedata.state = STATE_PLAY;
   // Drops the rest that Reset logged, so the last comparison sees the effects of the two steps
   // only.
   calls.clear();
   gamedata.score = 990;
   HandleGame();
   EXPECT_EQ(gamedata.lives, 10);
   gamedata.score = 1000;
   HandleGame();
   EXPECT_EQ(gamedata.lives, 11);
   EXPECT_EQ(calls, Calls{Play("OneUp")});
}

struct InsideCase {
   int px, py, left, right, top, bottom, expected;
};

TEST(Inside, IsStrictOnEveryEdgeAndTakesBothXBoundsFirst)
{
   // The 100 by 10 boxes pin the argument order: (50, 5) is inside only if 0 and 100 are both x
   // bounds. Read as left, top, right, bottom, the same numbers would give an x range of 0 to 0
   // and no hit.
   const InsideCase cases[] = {
      {5, 5, 0, 10, 0, 10, 1},     {1, 9, 0, 10, 0, 10, 1},
      {0, 5, 0, 10, 0, 10, 0},     {10, 5, 0, 10, 0, 10, 0},
      {5, 0, 0, 10, 0, 10, 0},     {5, 10, 0, 10, 0, 10, 0},
      {-3, 5, 0, 10, 0, 10, 0},    {5, 12, 0, 10, 0, 10, 0},
      {50, 5, 0, 100, 0, 10, 1},   {5, 50, 0, 100, 0, 10, 0},
      {-5, -5, -10, 0, -10, 0, 1},
   };
   for (const InsideCase &c : cases)
      EXPECT_EQ(inside(c.px, c.py, c.left, c.right, c.top, c.bottom), c.expected)
         << "(" << c.px << ", " << c.py << ") in x " << c.left << ".." << c.right << ", y "
         << c.top << ".." << c.bottom;
}

TEST_F(Match, ARestingBallIsPlacedOnThePaddleCentre)
{
   // The centre is 100 + 20 = 120, and the ball sits 5 above the paddle's top, at 440 - 5 = 435.
   // The old place and step in the ball record must not matter while it rests.
   player = {100, 140, 440, 450};
   ball = {0, 7, 9, 5, -2};
   HandleGame();
   EXPECT_EQ(ball.x, 120);
   EXPECT_EQ(ball.y, 435);
   EXPECT_EQ(ball.moving, 0);
   EXPECT_EQ(gamedata.score, 0);
   EXPECT_TRUE(calls.empty());
}

TEST_F(Match, ABallInFlightMovesByItsStep)
{
   Fly(300, 300, 2, -4);
   HandleGame();
   EXPECT_EQ(ball.x, 302);
   EXPECT_EQ(ball.y, 296);
   EXPECT_EQ(ball.dx, 2);
   EXPECT_EQ(ball.dy, -4);
   EXPECT_TRUE(calls.empty());
}

TEST_F(Match, ALaunchFromThePaddleKnocksOutTheBottomBrickOfColumnSeven)
{
   Fly(300, 435, 0, -5);
   // Runs 67 steps: 435 - 67 * 5 = 100, exactly the lower edge of row 4, which does not count as a
   // hit. Step 68 reaches 95, inside the row's 80 to 100, and x 300 lies within column 7's 280 to
   // 320.
   for (int step = 1; step < 68; step++)
      HandleGame();
   EXPECT_EQ(ball.y, 100) << "y 100 is the wall's bottom edge, not inside a brick";
   EXPECT_EQ(brick[4][7].alive, 1);
   EXPECT_TRUE(calls.empty());

   HandleGame();
   EXPECT_EQ(ball.y, 95);
   EXPECT_EQ(ball.dy, 5);
   EXPECT_EQ(brick[4][7].alive, 0);
   EXPECT_EQ(gamedata.score, 10);
   EXPECT_EQ(calls, Calls{Play("bump")});
   // Counts the whole wall, since checking the hit brick alone would miss a neighbour knocked out
   // with it: 80 - 1 = 79.
   int standing = 0;
   for (auto &row : brick)
      for (Brick &b : row)
         standing += b.alive;
   EXPECT_EQ(standing, 79);
}

// A ball hitting a brick of a row: the row, and the ball's vertical step (rising or falling).
class BrickHit : public Match, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// A ball rising into a brick is sent down, and one falling onto it (after a bounce off the top)
// is sent back up.
TEST_P(BrickHit, EachRowScoresItsPointsAndOnlyReversesTheVerticalStep)
{
   const int points[5] = {50, 40, 30, 20, 10};
   const int row = std::get<0>(GetParam()), dy = std::get<1>(GetParam());
   // Lands the ball at x 130, inside column 3 (120 to 160), and at mid-height of the row,
   // whichever way it moves. Row 4 falling starts at y 86 and lands on 90.
   Fly(130 - 5, 20 * row + 10 - dy, 5, dy);
   HandleGame();
   EXPECT_EQ(brick[row][3].alive, 0);
   EXPECT_EQ(gamedata.score, points[row]);
   EXPECT_EQ(ball.dx, 5);
   EXPECT_EQ(ball.dy, -dy);
   EXPECT_EQ(calls, Calls{Play("bump")});
}

INSTANTIATE_TEST_SUITE_P(Match, BrickHit,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Values(-4, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                            // Names such as Row0Rising keep the ten cases apart in the test
                            // report; GoogleTest needs each name to be unique and free of spaces
                            // and punctuation.
                            return "Row" + std::to_string(std::get<0>(info.param)) +
                                   (std::get<1>(info.param) < 0 ? "Rising" : "Falling");
                         });

TEST_F(Match, ABallOnAColumnBorderPassesThroughTheWallAndComesStraightBack)
{
   // The paddle spans x 40, so the ball would bump again on reaching it. The second loop stops at
   // y 400, above the paddle, to keep that bump out of the log.
   player = {20, 60, 440, 450};
   // x 40 is the right edge of column 0 and the left edge of column 1, and a strict test puts it
   // in neither. The ball climbs past all five rows and turns only at -5, because y 0 is not yet
   // past the top.
   Fly(40, 435, 0, -5);
   while (ball.dy < 0)
      HandleGame();
   EXPECT_EQ(ball.y, -5);
   EXPECT_EQ(gamedata.score, 0);
   EXPECT_EQ(calls, Calls{Play("bump")}) << "only the top edge";
   while (ball.y < 400)
      HandleGame();
   EXPECT_EQ(ball.x, 40);
   EXPECT_EQ(gamedata.score, 0);
   EXPECT_EQ(calls.size(), 1u);
}

struct ZoneCase {
   int offset;  // ball x minus the paddle's left edge
   int dx, dy;  // steps the paddle gives
};

TEST_F(Match, PaddleZonesSteerTheBallAndBoundariesTakeTheLeftZone)
{
   // Pairs such as 10 and 11 sit on either side of a zone border, showing that the border itself
   // belongs to the zone on its left.
   const ZoneCase cases[] = {
      {1, -5, -2},  {10, -5, -2}, {11, -2, -4}, {20, -2, -4},
      {21, 2, -4},  {30, 2, -4},  {31, 5, -2},  {39, 5, -2},
   };
   for (const ZoneCase &c : cases) {
      SCOPED_TRACE("offset " + std::to_string(c.offset));
      player = {200, 240, 440, 450};
      // With no sideways step the ball keeps its offset, and it lands at y 445, midway between the
      // paddle's top and bottom.
      Fly(200 + c.offset, 440, 0, 5);
      calls.clear();
      HandleGame();
      EXPECT_EQ(ball.dx, c.dx);
      EXPECT_EQ(ball.dy, c.dy);
      EXPECT_EQ(calls, Calls{Play("bump")});
   }
}

TEST_F(Match, ABallOnThePaddlesEdgeDoesNotTouchIt)
{
   // One point on each side of the paddle: top, left, right and bottom. Each is reached by a fall
   // of 5, so the ball is exactly on the edge when hits are looked for.
   struct {
      int x, y;
   } const edges[] = {{220, 440}, {200, 445}, {240, 445}, {220, 450}};
   for (auto e : edges) {
      SCOPED_TRACE("(" + std::to_string(e.x) + ", " + std::to_string(e.y) + ")");
      player = {200, 240, 440, 450};
      Fly(e.x, e.y - 5, 0, 5);
      calls.clear();
      HandleGame();
      EXPECT_EQ(ball.dx, 0);
      EXPECT_EQ(ball.dy, 5);
      EXPECT_TRUE(calls.empty());
   }
}

TEST_F(Match, ABallInsideThePaddleForTwoStepsBumpsInBoth)
{
   player = {200, 240, 440, 450};
   // Offset 17 gives the step (-2, -4). The ball goes from 445 to 441, still below the top at 440,
   // so it bumps again. Because a zone sets the step instead of negating it, the ball keeps rising
   // and is clear at 437 on the third step.
   Fly(217, 440, 0, 5);
   HandleGame();
   EXPECT_EQ(ball.y, 445);
   HandleGame();
   EXPECT_EQ(ball.y, 441);
   EXPECT_EQ(ball.dx, -2);
   EXPECT_EQ(ball.dy, -4);
   HandleGame();
   EXPECT_EQ(calls, (Calls{Play("bump"), Play("bump")}));
}

struct EdgeCase {
   int x, y, dx, dy;      // where the ball lands and the step that took it there
   int after_dx, after_dy;
   int bumps;
};

TEST_F(Match, SideAndTopEdgesBounceOnlyOncePassed)
{
   // Each limit is tried on it and one past it: 640 and 641, 0 and -1. In the last two rows the
   // ball passes a side and the top in one step, which reverses both directions and bumps twice.
   const EdgeCase cases[] = {
      {640, 300, 5, -2, 5, -2, 0},   {641, 300, 5, -2, -5, -2, 1},
      {0, 300, -5, -2, -5, -2, 0},   {-1, 300, -5, -2, 5, -2, 1},
      {300, 0, 2, -4, 2, -4, 0},     {300, -1, 2, -4, 2, 4, 1},
      {-3, -2, -5, -2, 5, 2, 2},     {643, -4, 2, -4, -2, 4, 2},
   };
   for (const EdgeCase &c : cases) {
      SCOPED_TRACE("(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
      Fly(c.x - c.dx, c.y - c.dy, c.dx, c.dy);
      calls.clear();
      HandleGame();
      EXPECT_EQ(ball.x, c.x) << "the ball is not moved back";
      EXPECT_EQ(ball.y, c.y);
      EXPECT_EQ(ball.dx, c.after_dx);
      EXPECT_EQ(ball.dy, c.after_dy);
      // Builds a log of that many equal entries, which is empty for the cases with no bump.
      EXPECT_EQ(calls, Calls(c.bumps, Play("bump")));
   }
}

TEST_F(Match, ABallBelowTheBottomEdgeIsLostAndThenRestsOnThePaddle)
{
   Fly(300, 475, 2, 5);
   HandleGame();
   EXPECT_EQ(ball.y, 480) << "480 is still in play";
   EXPECT_EQ(ball.moving, 1);
   EXPECT_TRUE(calls.empty());

   Fly(300, 476, 2, 5);
   HandleGame();
   EXPECT_EQ(ball.moving, 0);
   EXPECT_EQ(ball.x, 302) << "the ball stays where it fell for this step";
   EXPECT_EQ(ball.y, 481);
   EXPECT_EQ(gamedata.lives, 9);
   EXPECT_EQ(gamedata.state, STATE_PLAY);
   EXPECT_EQ(calls, Calls{Play("lose")});

   HandleGame();
   EXPECT_EQ(ball.x, 300);
   EXPECT_EQ(ball.y, 435);
   EXPECT_EQ(gamedata.lives, 9);
   EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Match, ABallPastASideAndTheBottomBumpsThenIsLostOutside)
{
   // Lands on (643, 482), past both limits at once. The order in the log shows that the side is
   // handled before the loss.
   Fly(638, 478, 5, 4);
   HandleGame();
   EXPECT_EQ(ball.x, 643);
   EXPECT_EQ(ball.y, 482);
   EXPECT_EQ(ball.dx, -5);
   EXPECT_EQ(ball.moving, 0);
   EXPECT_EQ(gamedata.lives, 9);
   EXPECT_EQ(calls, (Calls{Play("bump"), Play("lose")}));
}

TEST_F(Match, LosingTheLastLifeEndsTheMatchInTheSameStep)
{
   // The last life takes the state to game over within the same call, and the score is kept.
   gamedata.lives = 1;
   gamedata.score = 730;
   Fly(300, 478, 0, 5);
   HandleGame();
   EXPECT_EQ(gamedata.lives, 0);
   EXPECT_EQ(gamedata.state, STATE_GAMEOVER);
   EXPECT_EQ(gamedata.score, 730);
   EXPECT_EQ(calls, Calls{Play("lose")});
}

TEST_F(Match, KnockingOutTheLastBrickRebuildsTheWallAndStopsTheBall)
{
   LeaveOnly(4, 7);
   gamedata.score = 1200;
   // Keeps the extra life out of this test: 1210 is only 210 past the last bonus. From a last
   // bonus of 0 the same score would add a life.
   gamedata.lastbonus = 1000;
   Fly(300, 100, 0, -5);
   HandleGame();
   EXPECT_EQ(gamedata.score, 1210);
   EXPECT_EQ(gamedata.lives, 10);
   EXPECT_EQ(ball.moving, 0);
   EXPECT_EQ(ball.x, 300) << "the ball stays where the last brick was hit";
   EXPECT_EQ(ball.y, 95);
   for (auto &row : brick)
      for (Brick &b : row)
         EXPECT_EQ(b.alive, 1);
   EXPECT_EQ(brick[4][7].x1, 280);
   EXPECT_EQ(brick[4][7].color, brick[0][0].color);
   EXPECT_EQ(calls, (Calls{Play("bump"), Play("clap")}));

   HandleGame();
   EXPECT_EQ(ball.x, 300);
   EXPECT_EQ(ball.y, 435);
   EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Match, ARestingBallStillRebuildsAnEmptyWallButLeavesAStandingOne)
{
   // One standing brick is enough to hold back the rebuild, so the gap at row 3, column 9 stays.
   // Only when that brick goes too does the next step refill the wall.
   LeaveOnly(0, 0);
   HandleGame();
   EXPECT_EQ(brick[0][0].alive, 1);
   EXPECT_EQ(brick[3][9].alive, 0);
   EXPECT_TRUE(calls.empty());

   brick[0][0].alive = 0;
   HandleGame();
   EXPECT_EQ(brick[3][9].alive, 1);
   EXPECT_EQ(calls, Calls{Play("clap")});
}

TEST_F(Match, ExtraLivesComeAThousandPointsAfterTheScoreOfTheLastOne)
{
   gamedata.score = 990;
   // Lands on (130, 10) in the top row, worth 50, so the score jumps from 990 to 1040 past the
   // threshold. The bonus mark takes the score itself, not 1000, which moves the next life to
   // 2040.
   Fly(125, 14, 5, -4);
   HandleGame();
   EXPECT_EQ(gamedata.score, 1040);
   EXPECT_EQ(gamedata.checkscore, 1040);
   EXPECT_EQ(gamedata.lives, 11);
   EXPECT_EQ(gamedata.lastbonus, 1040);
   EXPECT_EQ(calls, (Calls{Play("bump"), Play("OneUp")}));

   // A resting ball hits nothing, so the scores set by hand below are the ones the bonus check
   // sees.
   ball.moving = 0;
   calls.clear();
   gamedata.score = 2030;
   HandleGame();
   EXPECT_EQ(gamedata.lives, 11) << "2000 is no threshold once the last life came at 1040";
   gamedata.score = 2040;
   HandleGame();
   EXPECT_EQ(gamedata.lives, 12);
   EXPECT_EQ(gamedata.lastbonus, 2040);
   // A further step at the same score must not give a second life, as the mark has moved up to
   // 2040.
   HandleGame();
   EXPECT_EQ(gamedata.lives, 12);
   EXPECT_EQ(calls, Calls{Play("OneUp")});
}

TEST_F(Match, AnEffectWhoseFileFailedToLoadIsSkipped)
{
   // Clears the four handles to null, the state that missing effects leave behind. The steps below
   // then run through each event that would start one.
   TakeSounds();
   LeaveOnly(4, 7);
   gamedata.score = 990;
   Fly(300, 100, 0, -5);
   HandleGame();
   Fly(300, 478, 0, 5);
   HandleGame();
   EXPECT_EQ(gamedata.score, 1000) << "a brick, a rebuilt wall and an extra life";
   EXPECT_EQ(gamedata.lives, 10) << "one life given, one lost";
   player = {200, 240, 440, 450};
   Fly(217, 440, 0, 5);
   HandleGame();
   EXPECT_EQ(ball.dy, -4) << "off the paddle";
   Fly(638, 300, 5, -2);
   HandleGame();
   EXPECT_EQ(ball.dx, -5) << "off the side edge";
   Fly(300, 3, 2, -4);
   HandleGame();
   EXPECT_EQ(ball.dy, 4) << "off the top edge";
   // Looks for play entries instead of an empty log, because releasing the samples has itself been
   // logged.
   EXPECT_TRUE(CallsOf("play").empty());
}
