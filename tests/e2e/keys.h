// SPDX-License-Identifier: MIT
// The rig's keyboard and pointer: key presses through XTest, and another client's keyboard grab.
#pragma once

#include <string>

#include "x_server.h"

class Keys {
public:
   explicit Keys(XServer &x) : x_(x) {}
   ~Keys() { Release(); }
   Keys(const Keys &) = delete;
   Keys &operator=(const Keys &) = delete;

   // Presses or lets go of a key named as X names its keysym ("Return", "space", "Left"), or of
   // a chord as xdotool names it ("ctrl+alt+End": pressed in order, let go in reverse).
   void Down(const std::string &keys);
   void Up(const std::string &keys);
   // Holds a key down for so long, then lets it go.
   void Hold(const std::string &key, double seconds);
   void MovePointer(int x, int y);  // the pointer to this place on the screen

   // Another client grabs the keyboard and keeps it until released; whether a client could grab
   // it now, that is whether nothing holds it.
   void Grab();
   void Release();
   bool Free() const;

private:
   void Press(const std::string &key, bool down);  // one key's event, sent and synced

   XServer &x_;                          // the display the keys go to
   struct _XDisplay *grabber_ = nullptr;  // the connection holding the keyboard, or null
};
