// SPDX-License-Identifier: MIT
// Keyboard control: the keys held this frame become changes of the game records.
#pragma once

// Reads the keys once, at the start of a frame, and acts on them for the current state.
void HandleInput();
