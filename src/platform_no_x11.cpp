// SPDX-License-Identifier: MIT
// The display calls where the library does not draw through X11, each doing nothing (Windows).
#include "platform.h"

void NameWindowClass() {}

void WatchDisplay() {}

bool LibraryFullScreenFills()
{
   return true;
}

void GuardScreenOpening(bool) {}

void EndScreenGuard() {}

void FillMonitor() {}

void LeaveMonitor() {}

void ReadKeyEvents() {}

void SendFrame() {}

std::string DisplayProblem()
{
   return "";
}
