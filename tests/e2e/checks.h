// SPDX-License-Identifier: MIT
// What the end-to-end tests look for on the screen, in the sound and in how the game ended.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "expected.h"
#include "rig.h"

constexpr double SILENCE = 200;  // 16-bit RMS of a 10 ms window below which the sink is silent
const uint32_t WHITE = 0xffffff;

// The paddle's left edge in the game's picture (its bottom row, where no ball goes), the
// picture's top-left corner at ox, oy on the screen; or -1.
inline int PaddleLeft(const Shot &s, int ox = 0, int oy = 0)
{
   for (int x = 0; x < 640; x++)
      if (s.At(ox + x, oy + 450) == WHITE)
         return x;
   return -1;
}

// Where the game's picture stands when it fills a screen of this size: as large as fits, its
// aspect kept, centred.
struct Placement {
   int x, y;  // px, the top-left corner on the screen
   int w, h;  // px, the size shown
};

inline Placement Filling(int width, int height)
{
   double scale = std::min(width / 640.0, height / 480.0);
   int w = int(640 * scale + 0.5), h = int(480 * scale + 0.5);
   return {(width - w) / 2, (height - h) / 2, w, h};
}

// The game's 640 x 480 picture as a screen shows it scaled at that place: each of its pixels read
// at the centre of where it is shown, so that the checks of an unscaled picture apply.
inline Shot Unscaled(const Shot &s, const Placement &at)
{
   Shot u;
   u.w = 640;
   u.h = 480;
   u.rgb.resize(size_t(640) * 480 * 3);
   for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
         int sx = at.x + int((x + 0.5) * at.w / 640), sy = at.y + int((y + 0.5) * at.h / 480);
         for (int c = 0; c < 3; c++)
            u.rgb[(size_t(y) * 640 + x) * 3 + c] = s.rgb[(size_t(sy) * s.w + sx) * 3 + c];
      }
   return u;
}

// The screen's pixels outside the picture's place that are not black.
inline int LitOutside(const Shot &s, const Placement &at)
{
   int lit = 0;
   for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++)
         if ((x < at.x || x >= at.x + at.w || y < at.y || y >= at.y + at.h) && s.At(x, y) != 0)
            lit++;
   return lit;
}

// The first and the last pixel of a screen row that are not black, or -1 for both.
inline std::pair<int, int> LitSpan(const Shot &s, int y)
{
   int first = -1, last = -1;
   for (int x = 0; x < s.w; x++)
      if (s.At(x, y) != 0) {
         first = first < 0 ? x : first;
         last = x;
      }
   return {first, last};
}

// Whether the status lines read this score and these lives.
inline bool ShowsStatus(const Shot &s, int score, int lives)
{
   return Picture::Play(score, lives).Differences(s, 0, 0, 1, 17, 0, 100) == 0;
}

inline bool ShowsTitle(const Shot &s)
{
   return Picture::Title().Differences(s) == 0;
}

// Exited normally with this status.
inline bool ExitedWith(int status, int code)
{
   return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Holds Escape until the game ends or the time runs out; its exit status, or -1.
inline int QuitWithEscape(Rig &rig, double seconds)
{
   rig.Down("Escape");
   int status = rig.WaitGame(seconds);
   rig.Up("Escape");
   return status;
}
