// SPDX-License-Identifier: MIT
// The display calls where the library does not draw through X11, each doing nothing (Windows).
#include "platform.h"

void NameWindowClass() {}

void WatchDisplay() {}

bool LibraryFullScreenFills(int, int)
{
   return true;
}

void GuardScreenOpening(bool, int, int) {}

void EndScreenGuard() {}

void FillMonitor(int, int) {}

void LeaveMonitor() {}

void ReadKeyEvents() {}

void SendFrame() {}

std::string DisplayProblem()
{
   return "";
}
