// SPDX-License-Identifier: MIT
// The tests' link seam: the library's play_sample, rest and blit, recorded in one log; its sound
// driver's installation and removal, played out under the tests' control.
#pragma once

#include <allegro.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Every recorded call in order, e.g. "play bump 100 128 1000 0", "rest 10",
// "blit buffer screen 0 0 0 0 640 480", "destroy_sample bump", "destroy_bitmap buffer",
// "set_gfx_mode -1" (text mode), "remove_keyboard", "allegro_exit". It outlives every static
// object, as the library's exit handler records too.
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

// The seam's install_sound and remove_sound: each call is counted and notes its thread, and
// waits while the gate is shut (a sound server that does not answer). Shared with their threads.
struct SoundSeam {
   std::mutex lock;                  // guards every field below
   std::condition_variable changed;  // signalled when the gate opens or a call ends
   bool shut = false;                // calls wait while it is shut
   int installs = 0, removals = 0;   // calls started
   int running = 0;                  // calls not yet returned
   bool requests_held = true;        // every call's thread held SIGINT, TERM, HUP, QUIT back
   std::size_t largest_stack = 0;    // bytes, the largest stack of a call's thread

   void Shut();
   void Open();       // opens the gate and waits for every call to return
};
extern SoundSeam &sound_seam;
