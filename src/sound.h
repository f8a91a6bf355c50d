// SPDX-License-Identifier: MIT
// The four sound effects, their file names and the fixed playback settings.
#pragma once

#include <allegro.h>

extern SAMPLE *bump;   // every bounce and every brick knocked out
extern SAMPLE *clap;   // the wall is cleared and rebuilt
extern SAMPLE *lose;   // a ball falls past the paddle
extern SAMPLE *OneUp;  // an extra life

extern const int volume;  // playback volume, library scale 0..255
extern const int pan;     // playback pan, 128 is the centre
extern const int pitch;   // playback frequency, 1000 is the sample's own speed

// Whether a file is a regular file holding a plain PCM WAV that the library's loader and mixer
// handle safely. Only its headers are read, and a file larger than any effect is refused unread.
bool PlayableWavFile(const char *file);

// Loads one effect, only if its file is a plain PCM WAV that the library's loader and mixer handle
// safely; otherwise, or if it loads as an empty sample, nothing is kept and the result is empty.
SAMPLE *LoadCheckedSample(const char *file);

// Starts one effect at the fixed volume, pan and pitch, without a loop, and goes straight on;
// nothing for a handle whose file failed to load. Called by the game step at each event.
void PlayEffect(const SAMPLE *effect);

// Loads the four effects from the working folder; a file that fails leaves its handle empty.
void LoadSounds();

// Destroys every effect that was loaded, bump, clap, lose, OneUp in that order.
void DestroySounds();
