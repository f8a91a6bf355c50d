// SPDX-License-Identifier: MIT
// The program shell: the back buffer, start-up, one frame and shutdown.
#pragma once

#include <allegro.h>

extern BITMAP *buffer;  // the 640 x 480 back buffer every frame is drawn into

// Brings up the library, its devices, the back buffer and the effects; sets the starting values.
void GameInit();

// Runs one frame: input, the game step in play, drawing, then the 10 ms pause.
void GameMain();

// Releases the effects, then the back buffer, then shuts the library down.
void GameExit();
