// SPDX-License-Identifier: MIT
// What the screen must show: the golden pictures of tests/data, compared with screenshots.
#include "expected.h"

Picture Picture::Title()
{
   return Picture(golden::Title());
}

Picture Picture::Play(int score, int lives, const std::vector<std::pair<int, int>> &gone)
{
   return Picture(golden::Play(score, lives, gone));
}

Picture Picture::GameOver(int score)
{
   return Picture(golden::GameOver(score));
}

Picture Picture::Shifted(int top, int bottom, int dx) const
{
   // The copy keeps the rows outside top..bottom as they are. Pixels are read from image_, not
   // from the copy, so none already moved is read again: with dx 40, column 320 takes column 280
   // and columns 0..39 turn black.
   golden::Image moved = image_;
   for (int y = top; y <= bottom; y++)
      for (int x = 0; x < moved.w; x++) {
         int from = x - dx;
         moved.Set(x, y, from >= 0 && from < moved.w ? image_.At(from, y) : golden::BLACK);
      }
   return Picture(moved);
}

int Picture::Differences(const Shot &shot, int ox, int oy, int top, int bottom, int left,
                         int right) const
{
   int count = 0;
   for (int y = top; y <= bottom; y++)
      for (int x = left; x <= right; x++) {
         int sx = x + ox, sy = y + oy;
         // Pixels that land off the shot are skipped rather than counted, so a picture placed
         // wholly outside it gives 0.
         if (sx >= 0 && sy >= 0 && sx < shot.w && sy < shot.h)
            count += shot.At(sx, sy) != At(x, y);
      }
   return count;
}
