// SPDX-License-Identifier: MIT
// Keys and the pointer through the XTest extension on the rig's own connection: nothing forked.
#include "keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <vector>

#include "process.h"

// The keys of a chord as xdotool writes it, "ctrl+alt+End", each by its keysym's name.
static std::vector<std::string> Chord(const std::string &keys)
{
   std::vector<std::string> names;
   // For "ctrl+alt+End" the names start at 0, 5 and 9; the last one ends at the size, 12, which
   // puts `at` at 13 and ends the loop.
   for (size_t at = 0; at <= keys.size();) {
      size_t plus = keys.find('+', at);
      if (plus == std::string::npos)
         plus = keys.size();
      std::string name = keys.substr(at, plus - at);
      names.push_back(name == "ctrl" ? "Control_L" : name == "alt" ? "Alt_L"
                      : name == "shift" ? "Shift_L" : name == "super" ? "Super_L" : name);
      at = plus + 1;
   }
   return names;
}

void Keys::Press(const std::string &key, bool down)
{
   Display *display = x_.Connection();
   KeySym sym = XStringToKeysym(key.c_str());
   // An unknown name and a keysym that the keyboard lacks both end as code 0. The code stands for
   // the key alone, so "A" presses the same key as "a", without Shift.
   KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
   if (code == 0)
      throw std::runtime_error("no key " + key + " on " + x_.Name());
   if (!XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime))
      throw std::runtime_error("the X server took no key " + key);
   // Waits until the server has processed the event, which could otherwise still sit in Xlib's
   // buffer when the caller goes on.
   XSync(display, False);
}

void Keys::Down(const std::string &keys)
{
   for (const std::string &key : Chord(keys))
      Press(key, true);
}

void Keys::Up(const std::string &keys)
{
   std::vector<std::string> chord = Chord(keys);
   for (auto key = chord.rbegin(); key != chord.rend(); ++key)
      Press(*key, false);
}

void Keys::Hold(const std::string &key, double seconds)
{
   Down(key);
   proc::Sleep(seconds);
   Up(key);
}

void Keys::MovePointer(int x, int y)
{
   Display *display = x_.Connection();
   XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
   XSync(display, False);
}

void Keys::Grab()
{
   // A grab belongs to the client that made it, so it gets its own connection, kept open for as
   // long as the grab must last.
   grabber_ = XOpenDisplay(x_.Name().c_str());
   if (!grabber_ || XGrabKeyboard(grabber_, DefaultRootWindow(grabber_), False, GrabModeAsync,
                                  GrabModeAsync, CurrentTime) != GrabSuccess)
      throw std::runtime_error("cannot grab the keyboard of " + x_.Name());
   XSync(grabber_, False);
}

void Keys::Release()
{
   // Closing the connection ends its grab. Without one this does nothing, so the destructor may
   // call it after an earlier Release.
   if (grabber_)
      XCloseDisplay(grabber_);
   grabber_ = nullptr;
}

bool Keys::Free() const
{
   Display *display = XOpenDisplay(x_.Name().c_str());
   if (!display)
      throw std::runtime_error("cannot open " + x_.Name());
   // Tried on a new connection, since a client that already holds the grab would be granted it
   // again. A successful try holds the keyboard only until the close below.
   bool free = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                             GrabModeAsync, CurrentTime) == GrabSuccess;
   XCloseDisplay(display);
   return free;
}
