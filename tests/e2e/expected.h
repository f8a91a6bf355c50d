// SPDX-License-Identifier: MIT
// What the screen must show: the golden pictures of tests/data, compared with screenshots.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "golden.h"
#include "rig.h"

// One picture of the game's 640 x 480 screen as the X screen shows it at the game's 8-bit depth.
class Picture {
public:
   static Picture Title();
   // The play screen as a match starts it (the paddle at 280..320, the ball resting on it), with
   // this score and these lives and the bricks (row, column) knocked out.
   static Picture Play(int score, int lives, const std::vector<std::pair<int, int>> &gone = {});
   // The game-over screen with this final score.
   static Picture GameOver(int score);

   // This picture with rows top..bottom moved dx to the right (left where negative), black coming
   // in: the paddle and the ball resting on it, moved before the ball is served.
   Picture Shifted(int top, int bottom, int dx) const;

   uint32_t At(int x, int y) const { return image_.At(x, y); }  // 0xRRGGBB
   // Pixels that differ from the shot (the picture placed at ox, oy on it) within a region.
   int Differences(const Shot &shot, int ox = 0, int oy = 0, int top = 0, int bottom = 479,
                   int left = 0, int right = 639) const;

private:
   explicit Picture(golden::Image image) : image_(std::move(image)) {}
   golden::Image image_;  // its pixels
};
