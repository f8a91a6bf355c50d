// SPDX-License-Identifier: MIT
// Wayland desktops for the end-to-end tests, headless: GNOME Shell and KDE Plasma's KWin, each
// with its Xwayland, keys that come through the compositor as a real keyboard's do, and
// screenshots of its monitor.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "rig.h"

struct wl_display;
struct org_kde_kwin_fake_input;

// Key codes as the kernel's input layer numbers them, which the compositors take.
namespace evdev {
constexpr int ESC = 1, ENTER = 28, F = 33, LEFT_SHIFT = 42, SPACE = 57, LEFT = 105, RIGHT = 106,
              LEFT_META = 125;
}

class Desktop {
public:
   // px, each of the desktop's monitors: 1280 x 720, or as RUDEVADUD_MONITOR_SIZE says ("WxH")
   static const int W, H;

   virtual ~Desktop();
   Desktop(const Desktop &) = delete;
   Desktop &operator=(const Desktop &) = delete;

   // The X display of the desktop's Xwayland, and what a program started from the desktop has in
   // its environment (as GameSetup takes it).
   virtual std::string XDisplay() const = 0;
   virtual std::vector<std::string> SessionEnv() const = 0;

   // The modes of the monitors as the desktop's X display tells them, "WxH+X+Y" each; empty
   // where it cannot be asked.
   std::string Modes() const;

   // Keys through the compositor's virtual keyboard.
   void Down(int code) { Key(code, true); }
   void Up(int code) { Key(code, false); }

   // A screenshot of the monitors side by side; the last one kept as a PNG file (to look at a
   // failure).
   Shot Screen() const;
   void KeepLastScreen(const std::string &path) const { last_.SavePng(path); }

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

protected:
   Desktop();
   virtual void Key(int code, bool down) = 0;  // presses or lets go of a key
   virtual Shot Shoot() const = 0;             // takes a screenshot of the monitor
   // Waits for a program started with Rig::Spawn; whether it ended with status 0 in time (else
   // it is killed).
   static bool Finished(pid_t pid, double seconds);

   std::string root_;  // the desktop's private folder, removed at the end

private:
   mutable Shot last_;  // the last screenshot taken
};

// GNOME Shell on its virtual monitors, side by side; keys from a remote-desktop session of
// mutter's, pictures from gnome-screenshot. Super+F toggles a window's full screen. Runs inside
// tests/wayland/desktop.sh.
class GnomeShell : public Desktop {
public:
   // Starts the shell, makes its virtual keyboard, closes its first overview.
   explicit GnomeShell(int monitors = 1);
   ~GnomeShell() override;

   std::string XDisplay() const override { return xdisplay_; }
   std::vector<std::string> SessionEnv() const override;
   // Whether the shell shows its overview (the window picker), where no window has the
   // keyboard; false while the shell is not on the bus.
   bool OverviewActive() const;
   // What the shell has written to its standard error so far (mutter's log).
   std::string Log() const;

private:
   void Key(int code, bool down) override;
   Shot Shoot() const override;
   // Calls a method of the shell on the session bus; its reply, or null with the error noted.
   GVariant *Call(const char *name, const char *path, const char *interface, const char *method,
                  GVariant *arguments, const char *reply) const;

   int monitors_;                    // how many monitors, each W x H, side by side
   pid_t shell_ = -1;                // gnome-shell, in a process group of its own
   GDBusConnection *bus_ = nullptr;  // the session bus, which holds the keyboard's session
   std::string keyboard_;            // the remote-desktop session that is the virtual keyboard
   std::string xauthority_;          // the cookie file of the shell's Xwayland
   std::string xdisplay_;            // ":N" of the shell's Xwayland
};

// KWin, Plasma's compositor, drawing in software into a window of a private Xvfb, which is its
// monitor; keys from its fake-input protocol. Runs inside tests/wayland/desktop.sh.
class Plasma : public Desktop {
public:
   Plasma();  // starts KWin with its Xwayland and connects as a Wayland client for the keys
   ~Plasma() override;

   std::string XDisplay() const override { return xwayland_; }
   std::vector<std::string> SessionEnv() const override;

private:
   void Key(int code, bool down) override;
   Shot Shoot() const override;

   XServer monitor_;                // the Xvfb that shows KWin's output
   Pictures monitor_shots_;         // screenshots of it
   pid_t kwin_ = -1;                // kwin_wayland, in a process group of its own
   std::string xwayland_;           // ":N" of KWin's Xwayland
   wl_display *wayland_ = nullptr;  // the connection to KWin
   org_kde_kwin_fake_input *keys_ = nullptr;  // KWin's fake input, bound on that connection
};
