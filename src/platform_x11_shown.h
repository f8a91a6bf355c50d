// SPDX-License-Identifier: MIT
// The game's window on GNOME's Xwayland: seen painted by the frame timings, else mapped anew.
#pragma once

#include <X11/Xlib.h>

// Starts looking whether the compositor paints the game's managed window, where the display is a
// Wayland compositor's Xwayland (`xwayland`) and the window manager on it is mutter's (GNOME
// Shell): the window takes part in the compositor's frame sync from then on, and a window that
// none of its frames is seen painted on is withdrawn and mapped again, a few times at most.
// Elsewhere nothing changes. Called with the library held, once its window is open.
void WatchShown(Display *display, Window window, bool xwayland);
// Marks the start and the end of a frame drawn into the window, on its connection; the library
// held. Nothing where the window is not watched.
void ShownFrameBegins();
// Whether the watch still weighs frames (or waits to): each frame must then be drawn, changed or
// not. The library held.
bool ShownLooking();
void ShownFrameEnds();
// Ends the looking and gives the library its own input handling back; the library held.
void EndShownWatch();

// The window manager's side of the watch, on the library's connection, the library held:
// Whether the window manager is mutter's: GNOME Shell, or mutter on its own.
bool MutterManages(Display *display);
// Whether the keyboard's X focus is on the game's window: not where the player went elsewhere.
bool Focused(Display *display, Window window);
// Whether the window manager has let the withdrawn window go: its WM_STATE is Withdrawn, or gone.
bool LetGo(Display *display, Window window);
// Asks the window manager for full screen on the window mapped again, where it is managed without
// it: one that let the window go late cleared the state set before the map.
void KeepFullScreen(Display *display, Window window);
// Maps the withdrawn window again, asking for full screen as it maps: the window manager cleared
// the window's state as it let it go.
void MapAgain(Display *display, Window window);
