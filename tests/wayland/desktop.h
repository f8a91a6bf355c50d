// SPDX-License-Identifier: MIT
// A headless GNOME Shell on Wayland for the end-to-end tests: its Xwayland, keys that come
// through the compositor as a real keyboard's do, and screenshots of its monitor.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "rig.h"

// Key codes as the kernel's input layer numbers them, which the compositor takes.
namespace evdev {
constexpr int ESC = 1, ENTER = 28, LEFT_SHIFT = 42, SPACE = 57, LEFT = 105, RIGHT = 106;
}

class Desktop {
public:
   static constexpr int W = 1280, H = 720;  // px, the shell's one virtual monitor

   // Starts the shell (inside tests/wayland/desktop.sh), waits for it, makes its virtual
   // keyboard and closes the overview it opens with.
   Desktop();
   ~Desktop();
   Desktop(const Desktop &) = delete;
   Desktop &operator=(const Desktop &) = delete;

   // The X display of the shell's Xwayland, and what a program started from the desktop has in
   // its environment (as GameSetup takes it).
   std::string XDisplay() const { return ":0"; }
   std::vector<std::string> SessionEnv() const;

   // Keys through the compositor's virtual keyboard.
   void Down(int code);
   void Up(int code);
   void Hold(int code, double seconds = 0.1);

   Shot Screen() const;
   // Copies the last screenshot, as the shell wrote it, to a PNG file (to look at a failure).
   void KeepLastScreen(const std::string &path) const;
   // Takes screenshots until the predicate holds or the time runs out; the last one is returned.
   template <class Predicate>
   Shot WaitScreen(Predicate holds, double seconds, bool *held)
   {
      double end = Rig::Now() + seconds;
      Shot s = Screen();
      while (!(*held = holds(s)) && Rig::Now() < end)
         s = Screen();
      return s;
   }

private:
   // Calls a method of the shell on the session bus; its reply, or null with the error noted.
   GVariant *Call(const char *name, const char *path, const char *interface, const char *method,
                  GVariant *arguments, const char *reply) const;
   bool OverviewActive() const;

   std::string root_;        // the desktop's private folder, removed at the end
   pid_t shell_ = -1;        // gnome-shell, in a process group of its own
   GDBusConnection *bus_ = nullptr;  // the session bus, which holds the keyboard's session
   std::string keyboard_;    // the remote-desktop session that is the virtual keyboard
   std::string xauthority_;  // the cookie file of the shell's Xwayland
};
