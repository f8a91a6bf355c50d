// SPDX-License-Identifier: MIT
// The rig's pictures: the whole X screen read back through XGetImage on the rig's connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "x_server.h"

// A screenshot of the whole X screen, 8-bit red, green and blue per pixel.
struct Shot {
   int w = 0, h = 0;          // px, its size
   std::vector<uint8_t> rgb;  // w * h pixels, row by row, red, green and blue each
   uint32_t At(int x, int y) const;  // 0xRRGGBB
   bool SavePng(const std::string &path) const;  // through ImageMagick's convert
};

class Pictures {
public:
   explicit Pictures(XServer &x) : x_(x) {}
   Shot Screen() const;  // the screen as it is now; throws where it cannot be read

private:
   XServer &x_;  // the display whose screen is read
};
