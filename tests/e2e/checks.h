// SPDX-License-Identifier: MIT
// What the end-to-end tests look for on the screen, in the sound and in how the game ended.
#pragma once

#include <sys/wait.h>

#include <cstdint>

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

// Whether the status lines read this score and these lives.
inline bool ShowsStatus(const Shot &s, int score, int lives)
{
   return Picture::Play(score, lives, 280, 300, 435).Differences(s, 0, 0, 1, 17, 0, 100) == 0;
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
