// SPDX-License-Identifier: MIT
// The back buffer, for a benchmark that runs the game's modules without the program shell.
#include "main.h"

BITMAP *buffer = nullptr;
