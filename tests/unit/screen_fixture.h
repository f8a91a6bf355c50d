// SPDX-License-Identifier: MIT
// A back buffer and a memory "screen" at a chosen colour depth, with the records at play.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include "game.h"
#include "golden.h"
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

   // Pixels of a bitmap that differ from a golden picture within a region. The pictures are the
   // screen at the game's 8-bit depth; at another, where the bricks take makecol's own colours,
   // only whether each pixel is white is compared.
   static int Differences(BITMAP *b, const golden::Image &expected, int top = 0, int bottom = 479,
                          int left = 0, int right = 639)
   {
      const int depth = bitmap_color_depth(b);
      int count = 0;
      for (int y = top; y <= bottom; y++)
         for (int x = left; x <= right; x++) {
            int c = getpixel(b, x, y);
            uint32_t rgb = uint32_t(getr_depth(depth, c)) << 16 |
                           uint32_t(getg_depth(depth, c)) << 8 | uint32_t(getb_depth(depth, c));
            uint32_t want = expected.At(x, y);
            count += depth == 8 ? rgb != want : (rgb == golden::WHITE) != (want == golden::WHITE);
         }
      return count;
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
