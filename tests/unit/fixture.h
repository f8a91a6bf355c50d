// SPDX-License-Identifier: MIT
// A match in progress with recorded sound, shared by the rule and keyboard tests.
#pragma once

#include <gtest/gtest.h>

#include "game.h"
#include "seam.h"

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

