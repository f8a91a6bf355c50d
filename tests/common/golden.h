// SPDX-License-Identifier: MIT
// The screens the game must show, as the golden pictures of tests/data, and the numbers put in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace golden {

constexpr int GLYPH = 8;                // px, the library's font: 8 x 8 a character
constexpr int CENTRE_X = 320;           // px, x on which the screens' texts are centred
constexpr int STATUS_X = 1;             // px, left of the status lines
constexpr int SCORE_LINE_Y = 1;         // px, top of "Score: "
constexpr int LIVES_LINE_Y = 10;        // px, top of "Lives: "
constexpr int STATUS_PREFIX = 7;        // characters of "Score: " and of "Lives: "
constexpr int PLAY_SCORE = 0;           // the score play.png shows, a match's first frame
constexpr int PLAY_LIVES = 10;          // its lives
constexpr int FINAL_SCORE_Y = 240;      // px, top of "Your Score: " on the game-over screen
constexpr int FINAL_PREFIX = 12;        // characters of "Your Score: "
constexpr int GAMEOVER_SCORE = 150;     // the final score gameover.png shows
constexpr int WALL_RIGHT = 639;         // px, the column where each band of the wall shows alone
constexpr uint32_t WHITE = 0xffffff;    // the texts, the paddle and the ball
constexpr uint32_t BLACK = 0x000000;    // the background

// A picture of 0xRRGGBB pixels.
struct Image {
   int w = 0, h = 0;            // px, its size
   std::vector<uint32_t> rgb;   // w * h pixels, row by row
   uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
   void Set(int x, int y, uint32_t c) { rgb[size_t(y) * size_t(w) + size_t(x)] = c; }
};

// A big-endian 32-bit number of a PNG.
inline uint32_t Be32(const std::string &b, size_t at)
{
   return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
          uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// Reads a PNG as tests/data holds them: 8-bit, indexed or RGB, not interlaced, its rows
// unfiltered and stored uncompressed, so that no PNG library is needed. Throws for any other.
inline Image Read(const std::string &path)
{
   std::ifstream file(path, std::ios::binary);
   std::string b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
   auto fail = [&path](const std::string &why) { return std::runtime_error(path + ": " + why); };
   if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
      throw fail("not a PNG");
   Image image;
   int type = -1;
   std::vector<uint32_t> palette;
   std::string z;
   for (size_t at = 8; at + 12 <= b.size();) {
      uint32_t length = Be32(b, at);
      std::string kind = b.substr(at + 4, 4);
      if (at + 12 + length > b.size())
         throw fail("a chunk runs past the end");
      size_t data = at + 8;
      if (kind == "IHDR") {
         image.w = int(Be32(b, data));
         image.h = int(Be32(b, data + 4));
         type = uint8_t(b[data + 9]);
         if (b[data + 8] != 8 || (type != 2 && type != 3) || b[data + 12] != 0)
            throw fail("not 8-bit indexed or RGB without interlacing");
      } else if (kind == "PLTE") {
         for (size_t i = data; i + 3 <= data + length; i += 3)
            palette.push_back(uint32_t(uint8_t(b[i])) << 16 | uint32_t(uint8_t(b[i + 1])) << 8 |
                              uint8_t(b[i + 2]));
      } else if (kind == "IDAT") {
         z += b.substr(data, length);
      }
      at += 12 + length;
   }
   // The zlib stream: its two header bytes, then stored blocks, each a byte of flags and two
   // little-endian lengths (the second the first's complement) before its bytes.
   std::string rows;
   for (size_t at = 2, last = 0; !last;) {
      if (at + 5 > z.size() || (z[at] & 6) != 0)
         throw fail("not stored uncompressed");
      last = z[at] & 1;
      size_t length = uint8_t(z[at + 1]) | size_t(uint8_t(z[at + 2])) << 8;
      rows += z.substr(at + 5, length);
      at += 5 + length;
   }
   const size_t pixel = type == 3 ? 1 : 3, row = 1 + pixel * size_t(image.w);
   if (image.w <= 0 || rows.size() != row * size_t(image.h))
      throw fail("its pixels do not fill it");
   image.rgb.resize(size_t(image.w) * size_t(image.h));
   for (int y = 0; y < image.h; y++) {
      const char *r = rows.data() + row * size_t(y);
      if (r[0] != 0)
         throw fail("a row is filtered");
      for (int x = 0; x < image.w; x++) {
         const uint8_t *p = reinterpret_cast<const uint8_t *>(r + 1 + pixel * size_t(x));
         if (type == 3 && p[0] >= palette.size())
            throw fail("a pixel outside the palette");
         image.Set(x, y, type == 3 ? palette[p[0]] : uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
      }
   }
   return image;
}

// One picture of tests/data, read once.
inline const Image &File(const std::string &name)
{
   static std::map<std::string, Image> read;
   auto found = read.find(name);
   if (found == read.end())
      found = read.emplace(name, Read(RUDEVADUD_SOURCE_DIR "/tests/data/" + name)).first;
   return found->second;
}

// The title screen.
inline Image Title()
{
   return File("title.png");
}

// What the wall shows at a pixel with these bricks knocked out (row, column): the colour of the
// lowest, then rightmost, standing brick that covers it (the later drawn), else the background.
inline uint32_t Wall(int x, int y, const std::vector<std::pair<int, int>> &gone)
{
   const Image &first = File("play.png");
   uint32_t shown = BLACK;
   for (int row = 0; row < 5; row++)
      for (int col = 0; col < 16; col++) {
         bool standing = true;
         for (auto g : gone)
            standing = standing && !(g.first == row && g.second == col);
         if (standing && 40 * col <= x && x <= 40 * col + 40 && 20 * row <= y && y <= 20 * row + 20)
            shown = first.At(WALL_RIGHT, 20 * row + 10);
      }
   return shown;
}

// Writes a number in white glyphs of digits.png from (x, y), what lay beneath from `beneath`.
template <class Beneath>
inline void Number(Image &image, int number, int x, int y, int clear_chars, Beneath beneath)
{
   const Image &digits = File("digits.png");
   std::string text = std::to_string(number);
   for (int py = y; py < y + GLYPH; py++)
      for (int px = x; px < x + GLYPH * clear_chars; px++)
         image.Set(px, py, beneath(px, py));
   for (size_t i = 0; i < text.size(); i++)
      for (int gy = 0; gy < GLYPH; gy++)
         for (int gx = 0; gx < GLYPH; gx++)
            if (digits.At(GLYPH * (text[i] - '0') + gx, gy) == WHITE)
               image.Set(x + GLYPH * int(i) + gx, y + gy, WHITE);
}

// The play screen with the paddle and the ball where a match starts them, its score and lives,
// and the bricks knocked out (none under the status lines: the first three of the top row).
inline Image Play(int score, int lives, const std::vector<std::pair<int, int>> &gone = {})
{
   Image image = File("play.png");
   for (auto g : gone) {
      if (g.first == 0 && g.second < 3)
         throw std::invalid_argument("a brick under the status lines");
      for (int y = 20 * g.first; y <= 20 * g.first + 20 && y < image.h; y++)
         for (int x = 40 * g.second; x <= 40 * g.second + 40 && x < image.w; x++)
            image.Set(x, y, Wall(x, y, gone));
   }
   auto beneath = [&gone](int x, int y) { return Wall(x, y, gone); };
   const int x = STATUS_X + GLYPH * STATUS_PREFIX;
   auto chars = [](int a, int b) {
      return int(std::max(std::to_string(a).size(), std::to_string(b).size()));
   };
   Number(image, score, x, SCORE_LINE_Y, chars(score, PLAY_SCORE), beneath);
   Number(image, lives, x, LIVES_LINE_Y, chars(lives, PLAY_LIVES), beneath);
   return image;
}

// The game-over screen with this final score, its line centred on x 320.
inline Image GameOver(int score)
{
   const Image &shown = File("gameover.png");
   Image image = shown;
   auto left = [](int score) {
      return CENTRE_X - GLYPH * (FINAL_PREFIX + int(std::to_string(score).size())) / 2;
   };
   for (int y = FINAL_SCORE_Y; y < FINAL_SCORE_Y + GLYPH; y++)
      for (int x = 0; x < image.w; x++)
         image.Set(x, y, BLACK);
   const int from = left(GAMEOVER_SCORE), to = left(score);
   for (int y = FINAL_SCORE_Y; y < FINAL_SCORE_Y + GLYPH; y++)
      for (int x = 0; x < GLYPH * FINAL_PREFIX; x++)
         image.Set(to + x, y, shown.At(from + x, y));
   Number(image, score, to + GLYPH * FINAL_PREFIX, FINAL_SCORE_Y, 0,
          [](int, int) { return BLACK; });
   return image;
}

}  // namespace golden
