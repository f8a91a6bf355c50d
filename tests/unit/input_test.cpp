// SPDX-License-Identifier: MIT
// The keys in each state: Escape, Enter, the paddle's moves and limits, the launch.
#include <allegro.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "input.h"

// A match whose key array is cleared before and after every test.
class Keys : public Match {
protected:
   void SetUp() override
   {
      // The base fixture sets up the match before the keys are released, and TearDown undoes the
      // two in reverse.
      Match::SetUp();
      ReleaseAll();
   }
   void TearDown() override
   {
      ReleaseAll();
      Match::TearDown();
   }
   static void ReleaseAll()
   {
      for (int k = 0; k < KEY_MAX; k++)
         key[k] = 0;
   }
   // Adds to the keys already held and never lets one go. A key stays down over later HandleInput
   // calls until ReleaseAll, so a test that wants a fresh set calls that first.
   static void Hold(std::initializer_list<int> codes)
   {
      for (int k : codes)
         key[k] = 1;
   }
};

TEST_F(Keys, EnterOnTheTitleStartsAMatchAndNothingElse)
{
   gamedata.state = STATE_TITLE;
   // The play keys are held too, to show that the state found at the start of the call decides
   // which keys count. The switch to play takes effect for them only in the next call.
   Hold({KEY_ENTER, KEY_SPACE, KEY_LEFT, KEY_RIGHT});
   HandleInput();
   EXPECT_EQ(gamedata.state, STATE_PLAY);
   EXPECT_EQ(gamedata.running, 1);
   EXPECT_EQ(player.x1, 280) << "no paddle move before the next frame";
   EXPECT_EQ(ball.moving, 0) << "no launch before the next frame";
}

// Escape only clears running and the call carries on, so the other keys held with it still act. On
// the game over screen Reset does not set running again, so the request to end survives it.
TEST_F(Keys, EscapeEndsTheProgramFromEveryScreenAndTheTestsAfterItStillRun)
{
   gamedata.state = STATE_TITLE;
   Hold({KEY_ESC, KEY_ENTER});
   HandleInput();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(gamedata.state, STATE_PLAY);

   ReleaseAll();
   gamedata.running = 1;
   Hold({KEY_ESC, KEY_LEFT, KEY_SPACE});
   HandleInput();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(player.x1, 275);
   EXPECT_EQ(ball.moving, 1);

   ReleaseAll();
   gamedata.running = 1;
   gamedata.state = STATE_GAMEOVER;
   calls.clear();
   Hold({KEY_ESC, KEY_ENTER});
   HandleInput();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(gamedata.state, STATE_TITLE);
   EXPECT_EQ(calls, Calls{"rest 2000"});
}

TEST_F(Keys, EscapeAloneOnTheTitleLeavesTheStateAlone)
{
   gamedata.state = STATE_TITLE;
   Hold({KEY_ESC});
   HandleInput();
   EXPECT_EQ(gamedata.running, 0);
   EXPECT_EQ(gamedata.state, STATE_TITLE);
}

struct PaddleCase {
   int from;
   std::vector<int> held;
   int to;
};

TEST_F(Keys, TheCursorKeysMoveThePaddleFivePixelsWithinTheWalls)
{
   // The rows with both keys show that left is handled before right. From 0, left is blocked and
   // right gives 5; the other order would end at 0. From 600, left gives 595 and right returns to
   // 600. The limit of 600 is the 640 width less the paddle's 40.
   const PaddleCase cases[] = {
      {280, {KEY_LEFT}, 275},
      {280, {KEY_RIGHT}, 285},
      {5, {KEY_LEFT}, 0},
      {0, {KEY_LEFT}, 0},
      {595, {KEY_RIGHT}, 600},
      {600, {KEY_RIGHT}, 600},
      {280, {KEY_LEFT, KEY_RIGHT}, 280},
      {0, {KEY_LEFT, KEY_RIGHT}, 5},
      {5, {KEY_LEFT, KEY_RIGHT}, 5},
      {600, {KEY_LEFT, KEY_RIGHT}, 600},
   };
   for (const PaddleCase &c : cases) {
      SCOPED_TRACE("from " + std::to_string(c.from) + " with " + std::to_string(c.held.size()) +
                   " keys");
      ReleaseAll();
      player = {c.from, c.from + 40, 440, 450};
      for (int k : c.held)
         key[k] = 1;
      HandleInput();
      EXPECT_EQ(player.x1, c.to);
      EXPECT_EQ(player.x2, c.to + 40);
      EXPECT_EQ(player.y1, 440);
      EXPECT_EQ(player.y2, 450);
   }
}

TEST_F(Keys, HoldingACursorKeyRunsThePaddleToTheWallInSteps)
{
   Hold({KEY_LEFT});
   for (int frame = 0; frame < 56; frame++)
      HandleInput();
   EXPECT_EQ(player.x1, 0) << "280 is 56 steps of 5";
   ReleaseAll();
   Hold({KEY_RIGHT});
   // 119 steps of 5 from the left wall give 595. The next call reaches 600 and the one after must
   // not move the paddle.
   for (int frame = 0; frame < 119; frame++)
      HandleInput();
   EXPECT_EQ(player.x1, 595);
   HandleInput();
   HandleInput();
   EXPECT_EQ(player.x1, 600);
}

TEST_F(Keys, SpaceLaunchesARestingBallStraightUpFromWhereItIs)
{
   // The leftover step (5, 2) must be replaced by (0, -5), while the ball's place is kept.
   ball = {0, 123, 234, 5, 2};
   Hold({KEY_SPACE});
   HandleInput();
   EXPECT_EQ(ball.moving, 1);
   EXPECT_EQ(ball.x, 123);
   EXPECT_EQ(ball.y, 234);
   EXPECT_EQ(ball.dx, 0);
   EXPECT_EQ(ball.dy, -5);

   // Space is still held here, so a launch that ignored the moving flag would overwrite this step.
   ball.dx = 2;
   ball.dy = -4;
   HandleInput();
   EXPECT_EQ(ball.dx, 2) << "Space in flight does nothing";
   EXPECT_EQ(ball.dy, -4);
}

TEST_F(Keys, EnterDuringPlayDoesNothing)
{
   Hold({KEY_ENTER});
   HandleInput();
   EXPECT_EQ(gamedata.state, STATE_PLAY);
   EXPECT_EQ(player.x1, 280);
   EXPECT_EQ(ball.moving, 0);
   EXPECT_TRUE(calls.empty());
}

TEST_F(Keys, EnterOnTheGameOverScreenResetsAfterTwoSeconds)
{
   gamedata.state = STATE_GAMEOVER;
   gamedata.lives = 0;
   gamedata.score = 560;
   gamedata.lastbonus = 1000;
   player = {600, 640, 440, 450};
   brick[1][2].alive = 0;
   // Left and Space must not act on the fresh match in the same call, or the paddle would leave
   // its starting place and the ball would fly.
   Hold({KEY_ENTER, KEY_LEFT, KEY_SPACE});
   HandleInput();
   EXPECT_TRUE(AtTheStart());
   EXPECT_EQ(gamedata.running, 1);
   EXPECT_EQ(calls, Calls{"rest 2000"});

   HandleInput();
   EXPECT_EQ(gamedata.state, STATE_PLAY) << "Enter still held starts a new match";
}

TEST_F(Keys, AStateOutsideTheThreeIgnoresEveryKey)
{
   // 0 matches none of the three states, so even Escape leaves running at 1.
   gamedata.state = 0;
   Hold({KEY_ESC, KEY_ENTER, KEY_LEFT, KEY_SPACE});
   HandleInput();
   EXPECT_EQ(gamedata.state, 0);
   EXPECT_EQ(gamedata.running, 1);
   EXPECT_EQ(player.x1, 280);
   EXPECT_EQ(ball.moving, 0);
}

TEST_F(Keys, SpaceHeldThroughALostBallRelaunchesItFromWhereItFell)
{
   // Keeps the paddle far from x 300, so a ball put back on its centre, at x 20, could not be
   // mistaken for one relaunched where it fell.
   player = {0, 40, 440, 450};
   Fly(300, 478, 0, 5);
   HandleGame();
   ASSERT_EQ(ball.moving, 0);
   Hold({KEY_SPACE});
   // Input runs before the game step, so the ball is moving again before HandleGame could place it
   // on the paddle. It rises from 483 to 478, back within the limit of 480, and no second life is
   // lost.
   HandleInput();
   HandleGame();
   EXPECT_EQ(ball.moving, 1);
   EXPECT_EQ(ball.x, 300);
   EXPECT_EQ(ball.y, 478);
   EXPECT_EQ(ball.dy, -5);
   EXPECT_EQ(gamedata.lives, 9);
}

TEST_F(Keys, ABallRelaunchedPastASideEdgeBumpsEveryStepAndIsLostAgain)
{
   player = {600, 640, 440, 450};
   // Lands on (644, 483), past the right side and the bottom. The paddle ends at 640, so the ball
   // also misses it on the way back down.
   Fly(642, 478, 2, 5);
   HandleGame();
   ASSERT_EQ(ball.moving, 0);
   ASSERT_EQ(ball.x, 644);
   Hold({KEY_SPACE});
   calls.clear();
   int steps = 0;
   // The step limit ends the loop even if the ball were never lost, so a failure shows in the
   // checks below instead of hanging the run.
   while (gamedata.lives == 9 && steps < 1000) {
      HandleInput();
      HandleGame();
      steps++;
      // Space is needed for the first step only; the rest of the flight runs with no key held.
      ReleaseAll();
   }
   EXPECT_EQ(ball.x, 644) << "negating a zero step leaves the ball outside";
   EXPECT_EQ(gamedata.lives, 8);
   // Climbing from 483 to -2 and falling back to 483 takes 97 + 97 steps; each passes the side
   // edge, one also the top edge, and the last loses the ball.
   EXPECT_EQ(steps, 194);
   // 194 bumps at the side and one at the top. In the last step the side bump comes before the
   // loss, so lose closes the log.
   Calls expected(195, Play("bump"));
   expected.push_back(Play("lose"));
   EXPECT_EQ(calls, expected);
}

TEST_F(Keys, TheKeypadEnterWorksAsEnterOnTheTitleAndTheGameOverScreen)
{
   gamedata.state = STATE_TITLE;
   Hold({KEY_ENTER_PAD});
   HandleInput();
   EXPECT_EQ(gamedata.state, STATE_PLAY);

   gamedata.state = STATE_GAMEOVER;
   // The key is still down from the title, and one call goes no further than the title again, as
   // Reset's new state is not acted on until the next call.
   HandleInput();
   EXPECT_EQ(gamedata.state, STATE_TITLE);
   EXPECT_EQ(calls, Calls{"rest 2000"});
}
