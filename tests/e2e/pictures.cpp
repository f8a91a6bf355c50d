// SPDX-License-Identifier: MIT
// Screenshots through XGetImage, and saving one as a PNG.
#include "pictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "process.h"

uint32_t Shot::At(int x, int y) const
{
   size_t i = (size_t(y) * w + x) * 3;
   return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

bool Shot::SavePng(const std::string &path) const
{
   std::string raw = path + ".rgb";
   std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
   std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " -depth 8 rgb:'" + raw + "' '" + path + "'";
   bool ok = std::system(command.c_str()) == 0;
   unlink(raw.c_str());
   return ok;
}

// The shift that brings a colour mask's top bit to bit 7 (negative: a shift left).
static int ShiftOf(unsigned long mask)
{
   int top = 63;
   while (top > 0 && !(mask >> top & 1))
      top--;
   return top - 7;
}

// The 8-bit value of one colour of a pixel, by its mask.
static uint8_t Channel(unsigned long pixel, unsigned long mask, int shift)
{
   unsigned long v = pixel & mask;
   return uint8_t(shift >= 0 ? v >> shift : v << -shift);
}

// The colours that the monitor shows for the pixel values of an indexed (PseudoColor) screen:
// those of the colormap installed on it, 8 bits each.
static std::vector<XColor> InstalledColours(Display *display, int depth)
{
   std::vector<XColor> colours(size_t(1) << depth);
   int count = 0;
   Colormap *installed = XListInstalledColormaps(display, DefaultRootWindow(display), &count);
   Colormap map = count > 0 ? installed[0] : DefaultColormap(display, DefaultScreen(display));
   if (installed)
      XFree(installed);
   for (size_t i = 0; i < colours.size(); i++)
      colours[i].pixel = i;
   XQueryColors(display, map, colours.data(), int(colours.size()));
   return colours;
}

Shot Pictures::Screen() const
{
   Display *display = x_.Connection();
   Shot s;
   // The screen as large as it is now: RandR may have changed it.
   Window root;
   int x0, y0;
   unsigned width = 0, height = 0, border, depth = 0;
   XGetGeometry(display, DefaultRootWindow(display), &root, &x0, &y0, &width, &height, &border,
                &depth);
   s.w = int(width);
   s.h = int(height);
   s.rgb.resize(size_t(s.w) * s.h * 3);
   XImage *image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(s.w),
                             unsigned(s.h), AllPlanes, ZPixmap);
   if (!image)
      throw std::runtime_error("cannot read the screen of " + x_.Name() + " back");
   int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask),
       bs = ShiftOf(image->blue_mask);
   std::vector<XColor> indexed;
   if (image->red_mask == 0 && depth <= 8)
      indexed = InstalledColours(display, int(depth));
   uint8_t *out = s.rgb.data();
   for (int y = 0; y < s.h; y++) {
      for (int x = 0; x < s.w; x++) {
         unsigned long pixel = XGetPixel(image, x, y);
         if (!indexed.empty()) {
            const XColor &c = indexed[pixel % indexed.size()];
            *out++ = uint8_t(c.red >> 8);
            *out++ = uint8_t(c.green >> 8);
            *out++ = uint8_t(c.blue >> 8);
            continue;
         }
         *out++ = Channel(pixel, image->red_mask, rs);
         *out++ = Channel(pixel, image->green_mask, gs);
         *out++ = Channel(pixel, image->blue_mask, bs);
      }
   }
   XDestroyImage(image);
   return s;
}
