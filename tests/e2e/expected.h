// SPDX-License-Identifier: MIT
// What the screen must show, composed from the rules with the library's own font and colours.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "rig.h"

// One picture of the game's 640 x 480 screen at the library's default 8-bit depth.
class Picture {
public:
   Picture();
   ~Picture();
   Picture(const Picture &) = delete;
   Picture &operator=(const Picture &) = delete;

   static Picture Title();
   // The play screen: score, lives, the paddle's left edge, the ball's centre, bricks knocked out.
   static Picture Play(int score, int lives, int paddle_x1, int ball_x, int ball_y,
                       const std::vector<std::pair<int, int>> &gone = {});
   // The game-over screen's title and final score lines, the other two lines left out.
   static Picture GameOver(int score);

   uint32_t At(int x, int y) const;  // 0xRRGGBB as the X screen shows it
   // Pixels that differ from the shot (the picture placed at ox, oy on it) within a region.
   int Differences(const Shot &shot, int ox = 0, int oy = 0, int top = 0, int bottom = 479,
                   int left = 0, int right = 639) const;

   static uint32_t Rgb(int r, int g, int b);  // what makecol gives, as the screen shows it

   Picture(Picture &&other) noexcept : bmp_(other.bmp_) { other.bmp_ = nullptr; }

private:
   BITMAP *bmp_;
};
