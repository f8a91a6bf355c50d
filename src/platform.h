// SPDX-License-Identifier: MIT
// What the game needs of the system beside the library: safe opening of a sound file, a sound
// driver that does not answer and, where the library draws through X11, the loss of the display,
// what kind of display it is, and the game's window filling the monitor.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

// Opens a regular file for reading without ever waiting on it (a FIFO or a device in its
// place is refused at once); its size in bytes goes to `size`. Null for anything else.
std::FILE *OpenRegularFile(const char *path, std::size_t *size);

// Gives the game's window its class ("rudevadud", "Rudevadud" on X11), by which a desktop ties
// it to its entry. Called before the library starts, which makes the window with it.
void NameWindowClass();

// From now on, a lost display or a window taken away by another client ends the game at once
// with one line on stderr and status 1, without the library's exit handlers.
void WatchDisplay();

// Whether the library's own full screen shows the game well on this display: with the keyboard
// and with the 640 x 480 picture filling the monitor. Not on a Wayland compositor's Xwayland,
// which gives no focus to the library's full-screen window and does not honour its keyboard
// grab, nor on a monitor that cannot switch to 640 x 480, where the picture would be a small
// rectangle on black; there the game opens a window and fills the monitor with it.
bool LibraryFullScreenFills();

// Fills the monitor with the game's open 640 x 480 window: asks the window manager for full
// screen and from then on draws the picture scaled to the window, whatever its size, aspect kept
// and centred on black. Where it cannot (no XRender), the window stays as it is.
void FillMonitor();

// Gives back what FillMonitor took; called before the library shuts down.
void LeaveMonitor();

// Takes in the key events that reached the game since the last look, so that the keys polled
// next are those held now: called at the start of every frame. Where the library draws through
// X11 it also waits until the X server has taken the last frame shown, which the next one is
// drawn over. Nothing elsewhere.
void ReadKeyEvents();

// Sends the frame just copied to the screen on to the display at once: called after every
// frame's copy. Where the library draws through X11 the copy is only queued, and would otherwise
// wait for the library's next background tick. Nothing elsewhere.
void SendFrame();

// Why the display cannot be had, as far as it can be checked (the value of DISPLAY where it
// is set), or empty where nothing is seen to be wrong.
std::string DisplayProblem();

// Installs the library's sound driver (install_sound, both drivers detected, no configuration
// file), giving up after `timeout_ms` or as soon as `*stop` is set; whether the driver was had in
// time. Where a sound server can keep the call waiting, it runs on a thread of its own, and a call
// given up on is left to end or wait on its own: the game then plays silently.
bool InstallSoundWithin(int timeout_ms, const volatile std::sig_atomic_t *stop);

// Removes the sound driver (remove_sound), giving up after `timeout_ms`; whether it is removed.
// False at once, without a call, while an installation given up on may still be running. Where
// it is false the library must be left as it is, and the process ended without its exit handlers.
bool RemoveSoundWithin(int timeout_ms);

// Holds the given signals back on the calling thread and on the threads it starts from then on
// (each one sent meanwhile waits), or lets them through again. Nothing where there are no masks.
void HoldSignals(const int *signals, std::size_t count, bool hold);

// Makes no core file when the process ends by a signal whose default action leaves one.
void NoCoreDump();
