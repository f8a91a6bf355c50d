// SPDX-License-Identifier: MIT
// What the POSIX platform files share: the start of the game's own threads, which take no signal.
#pragma once

#include <pthread.h>

// Starts `run(argument)` on a thread of the game's own with a small stack, which takes no signal:
// they are for the game's thread and the requests' own. Detached where `detached`, else to be
// joined; its id goes to `thread`. Whether one could be had.
bool StartQuietThread(void *(*run)(void *), void *argument, bool detached, pthread_t *thread);

// Where stderr was moved to while the libraries' lines are held, or -1: a crash's line goes
// there. Async-signal-safe.
int HeldStderr();
