// SPDX-License-Identifier: MIT
// A back buffer and a memory "screen" at a chosen colour depth, with the records at play.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include "game.h"
#include "main.h"
#include "seam.h"

// Draws into memory bitmaps: the library's screen is a 640 x 480 memory bitmap here.
class Screen : public ::testing::TestWithParam<int> {
protected:
   void SetUp() override
   {
      set_color_depth(GetParam());
      buffer = create_bitmap(640, 480);
      screen = create_bitmap(640, 480);
      ASSERT_TRUE(buffer && screen);
      SetStartingValues();
      gamedata.state = STATE_PLAY;
      ball.x = 300;
      ball.y = 435;
      GiveSounds();
      calls.clear();
   }
   void TearDown() override
   {
      TakeSounds();
      destroy_bitmap(screen);
      destroy_bitmap(buffer);
      screen = nullptr;
      buffer = nullptr;
      set_color_depth(8);
   }

   static int White() { return makecol(255, 255, 255); }
   static int At(int x, int y) { return getpixel(buffer, x, y); }

   // A black picture of the screen's size for the expected image.
   static BITMAP *Blank()
   {
      BITMAP *b = create_bitmap(640, 480);
      clear_bitmap(b);
      return b;
   }

   // Pixels of two pictures that differ, counted only in rows for which the filter holds.
   template <class Rows = bool (*)(int)>
   static int Differences(BITMAP *a, BITMAP *b, Rows rows = [](int) { return true; })
   {
      int count = 0;
      for (int y = 0; y < 480; y++)
         if (rows(y))
            for (int x = 0; x < 640; x++)
               count += getpixel(a, x, y) != getpixel(b, x, y);
      return count;
   }
};
