// SPDX-License-Identifier: MIT
// The tests' link seam: the library's play_sample, rest and blit, recorded in one log.
#pragma once

#include <allegro.h>

#include <string>
#include <vector>

// Every recorded call in order, e.g. "play bump 100 128 1000 0", "rest 10",
// "blit buffer screen 0 0 0 0 640 480", "destroy_sample bump", "destroy_bitmap buffer",
// "allegro_exit". It outlives every static object, as the library's exit handler records too.
extern std::vector<std::string> &calls;

using Calls = std::vector<std::string>;

// The recorded calls that start with the given word ("play", "rest", "blit", "destroy_sample").
std::vector<std::string> CallsOf(const std::string &word);

// Gives the four effect handles small samples of their own (releasing any they held), so that
// plays are recorded.
void GiveSounds();

// Destroys what GiveSounds made and empties the handles.
void TakeSounds();

// The play_sample call the game makes for one effect: volume 100, centre pan, own pitch, no loop.
inline std::string Play(const std::string &name)
{
   return "play " + name + " 100 128 1000 0";
}
