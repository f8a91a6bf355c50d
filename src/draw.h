// SPDX-License-Identifier: MIT
// Frame rendering: the screen of the current state, drawn off screen and shown whole.
#pragma once

// Draws the frame of the current state into the back buffer and copies it to the screen.
void DrawGame();
