// SPDX-License-Identifier: MIT
// The X11 changed rows: a frame converts and sends to the X server only the rows it changed.
//
// A frame of the game copies its whole picture to the library's screen, and the library converts
// every pixel of it into its image and puts all of it: where the paddle moved, a few rows differ.
// Here the library's conversion runs only on the rows that differ from what it last converted,
// and the puts (and the scaler's drawing) follow those rows.
#include "platform.h"

#include <allegro.h>

#include "platform_x11.h"

#include <X11/extensions/XShm.h>
#include <xalleg.h>

#include <cstddef>
#include <cstring>
#include <vector>

constexpr int ROWS_JOINED = 8;  // rows, unchanged ones between two changed that are sent with them

// The rows a frame changed, and how the image reached the X server; used under the library's lock
// only, from whichever thread the library converts and redraws on.
struct ChangedRows {
   void (*convert)(int, int, int, int) = nullptr;  // the library's conversion, where ours is in
   void (*redraw)(int, int, int, int) = nullptr;   // the library's redraw, where ours is in
   std::vector<unsigned char> converted;  // the library's screen as last converted into the image
   PALETTE palette = {};                  // the palette it was last converted with
   std::vector<RowBand> changed;          // rows of the image the last conversion changed
   bool known = false;                    // converted since the last redraw: `changed` tells
   unsigned long put_request = 0;         // Xlib's number of the last put of the changed rows
   bool unconfirmed = false;  // the library's own redraw copied the image since the last frame
   bool tried = false;        // the library's unscaled path was looked at once
};

static ChangedRows rows;

// Takes the place of the library's conversion of its screen into the image: converts only the
// rows that differ from what was last converted (the whole screen at first and after a palette
// change), and notes them for the redraw that follows within the same copy.
static void ConvertChanged(int sx, int sy, int sw, int sh)
{
   std::size_t bytes = std::size_t(_xwin.screen_depth + 7) / 8;  // per pixel
   std::size_t row = std::size_t(_xwin.virtual_width) * bytes;
   std::size_t all_rows = row * std::size_t(_xwin.virtual_height);
   bool all = rows.converted.size() != all_rows ||
              std::memcmp(rows.palette, _current_palette, sizeof(PALETTE)) != 0;
   if (all) {
      rows.converted.assign(all_rows, 0);
      std::memcpy(rows.palette, _current_palette, sizeof(PALETTE));
      sx = sy = 0;
      sw = _xwin.virtual_width;
      sh = _xwin.virtual_height;
   }
   rows.changed.clear();
   std::size_t from = std::size_t(sx) * bytes, length = std::size_t(sw) * bytes;
   for (int y = sy; y < sy + sh; y++) {
      unsigned char *was = &rows.converted[std::size_t(y) * row + from];
      const unsigned char *now = _xwin.screen_line[y] + from;
      if (!all && std::memcmp(was, now, length) == 0)
         continue;
      std::memcpy(was, now, length);
      if (!rows.changed.empty() && y - rows.changed.back().end <= ROWS_JOINED)
         rows.changed.back().end = y + 1;
      else
         rows.changed.push_back({y, y + 1});
   }
   for (const RowBand &band : rows.changed)
      rows.convert(sx, band.first, sw, band.end - band.first);
   rows.known = true;
}

bool ConvertChangedRowsOnly()
{
   if (_xwin.screen_to_buffer == ConvertChanged)
      return true;
   if (!_xwin.screen_to_buffer || !_xwin.screen_line)
      return false;
   rows.convert = _xwin.screen_to_buffer;
   _xwin.screen_to_buffer = ConvertChanged;
   if (!_xwin_input_handler)
      _xwin_input_handler = HandleTickInput;
   return true;
}

const std::vector<RowBand> *TakeChangedRows()
{
   bool known = rows.known;
   rows.known = false;
   return known ? &rows.changed : nullptr;
}

// Puts rows [first, end) of the image into a drawable of the library's connection (the X server's
// copy of the image, or the unscaled window); the last put of a frame asks for the completion
// event that tells the next frame that the server has taken the image.
static void PutRows(Drawable to, int first, int end, bool last)
{
   if (last)
      rows.put_request = NextRequest(_xwin.display);
   unsigned width = unsigned(_xwin.virtual_width), height = unsigned(end - first);
   if (_xwin.use_shm)
      XShmPutImage(_xwin.display, to, _xwin.gc, _xwin.ximage, 0, first, 0, first, width, height,
                   last);
   else
      XPutImage(_xwin.display, to, _xwin.gc, _xwin.ximage, 0, first, 0, first, width, height);
}

void PutAllRows(Drawable to, const std::vector<RowBand> &bands)
{
   for (std::size_t i = 0; i < bands.size(); i++)
      PutRows(to, bands[i].first, bands[i].end, i + 1 == bands.size());
}

// Takes the place of the library's window redraw where the picture is not scaled: after a frame's
// copy only the rows that changed are put into the window; anything else (an exposed part) the
// library redraws itself, with no completion event to tell when the image is taken.
static void RedrawChangedRows(int x, int y, int w, int h)
{
   const std::vector<RowBand> *changed = TakeChangedRows();
   if (!changed || !_xwin.ximage || _xwin.window == None || _xwin.scroll_x || _xwin.scroll_y) {
      rows.unconfirmed = true;
      rows.redraw(x, y, w, h);
      return;
   }
   PutAllRows(_xwin.window, *changed);
}

// Where the library shows its screen unscaled (its full screen, its window), has its copies
// convert and put only the rows that changed, as the scaled picture does; looked at once, after
// the first frame.
static void PutChangedRowsOnly()
{
   if (rows.tried || ScalerDraws() || !_xwin.ximage || _xwin.window == None ||
       _xwin.screen_width != _xwin.virtual_width || _xwin.screen_height != _xwin.virtual_height)
      return;
   rows.tried = true;
   if (!ConvertChangedRowsOnly())
      return;
   rows.redraw = _xwin_window_redrawer;
   _xwin_window_redrawer = RedrawChangedRows;
}

unsigned long FrameSent()
{
   PutChangedRowsOnly();
   // The image is taken by the last put of the changed rows, which tells it by its completion;
   // where the library put it itself, by the frame's last request.
   bool ours = _xwin.screen_to_buffer == ConvertChanged && _xwin.use_shm && !rows.unconfirmed;
   rows.unconfirmed = false;
   return ours ? rows.put_request : NextRequest(_xwin.display) - 1;
}

void GiveRowsBack()
{
   if (rows.redraw && _xwin_window_redrawer == RedrawChangedRows)
      _xwin_window_redrawer = rows.redraw;
   if (rows.convert && _xwin.screen_to_buffer == ConvertChanged)
      _xwin.screen_to_buffer = rows.convert;
   if (_xwin_input_handler == HandleTickInput)
      _xwin_input_handler = nullptr;
   bool tried = rows.tried;
   rows = ChangedRows();
   rows.tried = tried;
}
