// SPDX-License-Identifier: MIT
// What the screen must show, composed from the rules with the library's own font and colours.
#include "expected.h"

#include <cerrno>
#include <cstdlib>

// Starts the library once, without any platform driver, for memory bitmaps and its font, with
// the default palette that an 8-bit video mode starts with.
static void Headless()
{
   static bool started = [] {
      bool ok = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
      set_color_depth(8);
      set_palette(default_palette);
      return ok;
   }();
   (void)started;
}

Picture::Picture()
{
   Headless();
   bmp_ = create_bitmap(640, 480);
   clear_bitmap(bmp_);
}

Picture::~Picture()
{
   if (bmp_)
      destroy_bitmap(bmp_);
}

static int White()
{
   return makecol(255, 255, 255);
}

Picture Picture::Title()
{
   Picture p;
   textout_centre_ex(p.bmp_, font, "R U D E V A D U D", 320, 100, White(), -1);
   textout_centre_ex(p.bmp_, font, "Press Enter To Play", 320, 300, White(), -1);
   return p;
}

Picture Picture::Play(int score, int lives, int paddle_x1, int ball_x, int ball_y,
                      const std::vector<std::pair<int, int>> &gone)
{
   Picture p;
   rectfill(p.bmp_, paddle_x1, 440, paddle_x1 + 40, 450, White());
   const int bands[5] = {makecol(200, 0, 0), makecol(0, 200, 0), makecol(0, 0, 200),
                         makecol(0, 200, 0), makecol(200, 0, 0)};
   for (int row = 0; row < 5; row++)
      for (int col = 0; col < 16; col++) {
         bool knocked = false;
         for (auto g : gone)
            knocked = knocked || (g.first == row && g.second == col);
         if (!knocked)
            rectfill(p.bmp_, 40 * col, 20 * row, 40 * col + 40, 20 * row + 20, bands[row]);
      }
   circlefill(p.bmp_, ball_x, ball_y, 5, White());
   textprintf_ex(p.bmp_, font, 1, 1, White(), -1, "Score: %d", score);
   textprintf_ex(p.bmp_, font, 1, 10, White(), -1, "Lives: %d", lives);
   return p;
}

Picture Picture::GameOver(int score)
{
   Picture p;
   textout_centre_ex(p.bmp_, font, "G A M E  O V E R", 320, 100, White(), -1);
   textprintf_centre_ex(p.bmp_, font, 320, 240, White(), -1, "Your Score: %d", score);
   return p;
}

static uint32_t ToRgb(int c)
{
   return uint32_t(getr8(c)) << 16 | uint32_t(getg8(c)) << 8 | uint32_t(getb8(c));
}

uint32_t Picture::Rgb(int r, int g, int b)
{
   Headless();
   return ToRgb(makecol(r, g, b));
}

uint32_t Picture::At(int x, int y) const
{
   return ToRgb(getpixel(bmp_, x, y));
}

int Picture::Differences(const Shot &shot, int ox, int oy, int top, int bottom, int left,
                         int right) const
{
   int count = 0;
   for (int y = top; y <= bottom; y++)
      for (int x = left; x <= right; x++) {
         int sx = x + ox, sy = y + oy;
         if (sx >= 0 && sy >= 0 && sx < shot.w && sy < shot.h)
            count += shot.At(sx, sy) != At(x, y);
      }
   return count;
}
