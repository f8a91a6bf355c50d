// SPDX-License-Identifier: MIT
// A match in progress with recorded sound, shared by the rule and keyboard tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game.h"
#include "seam.h"

// Whether the records are those a match starts from: the title screen, 10 lives, no score and no
// extra life given yet, the paddle at 280..320 on rows 440..450, the ball resting, every brick
// standing; else what differs.
inline ::testing::AssertionResult AtTheStart()
{
   std::string wrong;
   auto check = [&wrong](const char *what, int is, int should) {
      if (is != should)
         wrong += std::string(what) + " is " + std::to_string(is) + ", not " +
                  std::to_string(should) + "; ";
   };
   check("the state", gamedata.state, STATE_TITLE);
   check("the lives", gamedata.lives, 10);
   check("the score", gamedata.score, 0);
   check("the last bonus", gamedata.lastbonus, 0);
   check("the paddle's left edge", player.x1, 280);
   check("its right edge", player.x2, 320);
   check("its top edge", player.y1, 440);
   check("its bottom edge", player.y2, 450);
   check("the ball's moving", ball.moving, 0);
   int standing = 0;
   for (auto &row : brick)
      for (const Brick &b : row)
         standing += b.alive == 1;
   check("the bricks standing", standing, 80);
   if (wrong.empty())
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << wrong;
}

// The starting values, then the play state, with effects to record and an empty log.
class Match : public ::testing::Test {
protected:
   void SetUp() override
   {
      SetStartingValues();
      gamedata.state = STATE_PLAY;
      GiveSounds();
      calls.clear();
   }
   void TearDown() override { TakeSounds(); }

   // Puts the ball in flight at (x, y) with the given step.
   static void Fly(int x, int y, int dx, int dy) { ball = {1, x, y, dx, dy}; }

   // Knocks out every brick but the one given.
   static void LeaveOnly(int row, int col)
   {
      for (auto &r : brick)
         for (Brick &b : r)
            b.alive = 0;
      brick[row][col].alive = 1;
   }
};

