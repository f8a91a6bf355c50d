// SPDX-License-Identifier: MIT
// Draws the game's icon, a corner of its play screen (the wall, a gap, the ball and the paddle) on
// a rounded square: as a compressed RGBA PNG of the given size, or as a Windows .ico holding it at
// 16, 32 and 48 pixels (32-bit bitmaps) and 256 (a PNG). Usage: make_icon SIZE FILE | ico FILE
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// One colour, red, green, blue.
struct Rgb {
   uint8_t r, g, b;
};

constexpr double CORNER = 6;  // grid units, radius of the square's rounded corners
constexpr int ICO_SIZES[] = {16, 32, 48, 256};  // pixels, the pictures of the .ico, smallest first
constexpr int ICO_PNG_FROM = 256;  // pixels, the size from which an .ico picture is a PNG

// A square picture drawn on a 48-unit grid, scaled to its size.
class Canvas {
public:
   explicit Canvas(int size) : size_(size), px_(size_t(size) * size, Rgb{0, 0, 0}) {}
   // Fills the grid rectangle from (x1, y1) up to, not including, (x2, y2).
   void Fill(double x1, double y1, double x2, double y2, Rgb c)
   {
      for (int y = Scale(y1); y < Scale(y2); y++)
         for (int x = Scale(x1); x < Scale(x2); x++)
            px_[size_t(y) * size_ + x] = c;
   }
   // Fills the circle of the given centre and radius, in grid units.
   void Disc(double cx, double cy, double radius, Rgb c)
   {
      double k = size_ / 48.0;
      for (int y = 0; y < size_; y++)
         for (int x = 0; x < size_; x++) {
            double dx = (x + 0.5) / k - cx, dy = (y + 0.5) / k - cy;
            if (dx * dx + dy * dy <= radius * radius)
               px_[size_t(y) * size_ + x] = c;
         }
   }
   int Size() const { return size_; }
   const Rgb &At(int x, int y) const { return px_[size_t(y) * size_ + x]; }
   // How opaque a pixel is: the rounded square covers it wholly (255), partly or not at all (0),
   // measured on a 4 x 4 grid inside the pixel.
   uint8_t Alpha(int x, int y) const
   {
      double k = size_ / 48.0;
      int inside = 0;
      for (int sy = 0; sy < 4; sy++)
         for (int sx = 0; sx < 4; sx++) {
            double gx = (x + (sx + 0.5) / 4) / k, gy = (y + (sy + 0.5) / 4) / k;
            double cx = std::fmin(std::fmax(gx, CORNER), 48 - CORNER);
            double cy = std::fmin(std::fmax(gy, CORNER), 48 - CORNER);
            inside += (gx - cx) * (gx - cx) + (gy - cy) * (gy - cy) <= CORNER * CORNER;
         }
      return uint8_t(inside * 255 / 16);
   }

private:
   int Scale(double v) const { return int(v * size_ / 48.0 + 0.5); }
   int size_;
   std::vector<Rgb> px_;
};

static uint32_t Crc(const std::string &bytes)
{
   uint32_t c = 0xffffffffu;
   for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; k++)
         c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
   }
   return c ^ 0xffffffffu;
}

static std::string Be32(uint32_t v)
{
   return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

static std::string Le16(uint32_t v)
{
   return {char(v), char(v >> 8)};
}

static std::string Le32(uint32_t v)
{
   return Le16(v) + Le16(v >> 16);
}

static std::string Chunk(const std::string &type, const std::string &data)
{
   return Be32(uint32_t(data.size())) + type + data + Be32(Crc(type + data));
}

// The image as a PNG: 8-bit RGBA, no filter, deflated by zlib. Empty if zlib fails.
static std::string Png(const Canvas &c)
{
   std::string raw;
   for (int y = 0; y < c.Size(); y++) {
      raw += '\0';
      for (int x = 0; x < c.Size(); x++)
         raw += {char(c.At(x, y).r), char(c.At(x, y).g), char(c.At(x, y).b), char(c.Alpha(x, y))};
   }
   uLongf length = compressBound(uLong(raw.size()));
   std::string z(length, '\0');
   if (compress2(reinterpret_cast<Bytef *>(&z[0]), &length,
                 reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 9) != Z_OK)
      return "";
   z.resize(length);
   std::string header = Be32(uint32_t(c.Size())) + Be32(uint32_t(c.Size())) +
                        std::string("\x08\x06\x00\x00\x00", 5);
   return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", z) +
          Chunk("IEND", "");
}

// The .ico form of one picture: a 32-bit bottom-up BGRA bitmap with its AND mask (set where the
// picture is wholly transparent), as the icon format has it since Windows XP.
static std::string Dib(const Canvas &c)
{
   int n = c.Size(), mask_row = (n + 31) / 32 * 4;
   std::string dib = Le32(40) + Le32(uint32_t(n)) + Le32(uint32_t(2 * n)) + Le16(1) + Le16(32) +
                     Le32(0) + Le32(uint32_t(n * n * 4 + mask_row * n)) + Le32(0) + Le32(0) +
                     Le32(0) + Le32(0);
   for (int y = n - 1; y >= 0; y--)
      for (int x = 0; x < n; x++)
         dib += {char(c.At(x, y).b), char(c.At(x, y).g), char(c.At(x, y).r), char(c.Alpha(x, y))};
   for (int y = n - 1; y >= 0; y--) {
      std::string row(size_t(mask_row), '\0');
      for (int x = 0; x < n; x++)
         if (c.Alpha(x, y) == 0)
            row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
      dib += row;
   }
   return dib;
}

// The game's picture drawn at the given size.
static Canvas Draw(int size)
{
   Canvas c(size);
   const Rgb rows[5] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {0, 200, 0}, {200, 0, 0}};
   for (int row = 0; row < 5; row++)
      for (int col = 0; col < 4; col++)
         if (!(row >= 3 && col == 2) && !(row == 4 && col == 0))
            c.Fill(2 + 11 * col, 3 + 4 * row, 12 + 11 * col, 6.5 + 4 * row, rows[row]);
   c.Disc(27, 31, 3, {255, 255, 255});
   c.Fill(14, 40, 34, 43, {255, 255, 255});
   return c;
}

// The .ico file: its header, one directory entry per picture, then the pictures in that order.
// Empty if zlib fails.
static std::string Ico()
{
   constexpr int count = int(sizeof ICO_SIZES / sizeof ICO_SIZES[0]);
   std::string head = Le16(0) + Le16(1) + Le16(count), images;
   uint32_t offset = 6 + 16 * count;
   for (int size : ICO_SIZES) {
      Canvas c = Draw(size);
      std::string image = size >= ICO_PNG_FROM ? Png(c) : Dib(c);
      if (image.empty())
         return "";
      // Width and height 0 stand for 256; no palette; 1 plane of 32 bits.
      head += {char(size % 256), char(size % 256), 0, 0};
      head += Le16(1) + Le16(32) + Le32(uint32_t(image.size())) + Le32(offset);
      offset += uint32_t(image.size());
      images += image;
   }
   return head + images;
}

int main(int argc, char **argv)
{
   bool ico = argc == 3 && std::string(argv[1]) == "ico";
   int size = argc == 3 ? std::atoi(argv[1]) : 0;
   if (!ico && (size < 16 || size > 1024)) {
      std::fprintf(stderr, "usage: make_icon SIZE FILE | ico FILE\n");
      return 2;
   }
   std::string bytes = ico ? Ico() : Png(Draw(size));
   FILE *f = std::fopen(argv[2], "wb");
   if (bytes.empty() || !f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
       std::fclose(f) != 0) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
      return 1;
   }
   return 0;
}
