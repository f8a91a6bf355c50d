// SPDX-License-Identifier: MIT
// Wayland desktops for the end-to-end tests, headless: GNOME Shell, KDE Plasma's KWin, sway, cage
// and Weston, each with its Xwayland, keys that come through the compositor as a real keyboard's
// do, and screenshots of its monitor.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "rig.h"

struct wl_display;
struct org_kde_kwin_fake_input;
class VirtualKeyboard;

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
   void Press(int code) { Down(code), Up(code); }  // down and up at once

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
   // Asks a compositor started with Rig::Spawn to end (SIGTERM to its group) and waits a while
   // for it, as Finished: whether it ended with status 0 in time.
   static bool EndByRequest(pid_t pid);
   // Whether an X display takes a client (a short xdotool query), as an Xwayland does once it is
   // up; the query's output in the desktop's folder.
   bool TakesXClient(const std::string &display) const;
   // The word that follows a phrase in a compositor's log, up to one of `ends`; empty before the
   // log says it.
   static std::string WordAfter(const std::string &log, const std::string &said, const char *ends);
   // What a program started from a Wayland desktop has in its environment: its X and Wayland
   // displays, the session's kind and desktop (none where `desktop` is empty), and this
   // process's runtime folder and session bus.
   static std::vector<std::string> Session(const std::string &x, const std::string &wayland,
                                           const std::string &desktop);
   // A command line run as an unprivileged user (sway refuses to run as root): in a user
   // namespace of its own, as a user mapped onto the one who runs the tests.
   static std::vector<std::string> Unprivileged(const std::vector<std::string> &command);
   // Presses or lets go of a key on the keyboard of an X server that is a compositor's monitor
   // and keyboard (its X11 backend's): input of the compositor's own, which it gives its focused
   // client, not its Xwayland's.
   static void PressOnMonitor(XServer &monitor, int code, bool down);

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

// A desktop whose compositor draws into a window of a private Xvfb, which is its monitor: the
// screenshots are that Xvfb's.
class OnMonitor : public Desktop {
protected:
   OnMonitor();
   Shot Shoot() const override;

   XServer monitor_;         // the Xvfb that shows the compositor's output
   Pictures monitor_shots_;  // screenshots of it
};

// KWin, Plasma's compositor, drawing in software into a window of a private Xvfb, which is its
// monitor; keys from its fake-input protocol. Runs inside tests/wayland/desktop.sh.
class Plasma : public OnMonitor {
public:
   Plasma();  // starts KWin with its Xwayland and connects as a Wayland client for the keys
   ~Plasma() override;

   std::string XDisplay() const override { return xwayland_; }
   std::vector<std::string> SessionEnv() const override;

private:
   void Key(int code, bool down) override;

   pid_t kwin_ = -1;                // kwin_wayland, in a process group of its own
   std::string xwayland_;           // ":N" of KWin's Xwayland
   wl_display *wayland_ = nullptr;  // the connection to KWin
   org_kde_kwin_fake_input *keys_ = nullptr;  // KWin's fake input, bound on that connection
};

// A wlroots compositor drawing in software, with its Xwayland, run as an unprivileged user; on its
// headless backend, keys from the tests' virtual keyboard; pictures taken by grim through the
// compositor's screencopy protocol. Runs inside tests/wayland/desktop.sh.
class Wlroots : public Desktop {
public:
   ~Wlroots() override;

   std::string XDisplay() const override { return xdisplay_; }
   std::vector<std::string> SessionEnv() const override;
   // The compositor's Wayland socket, in XDG_RUNTIME_DIR: for another keyboard of the test's.
   const std::string &WaylandSocket() const { return wayland_; }

protected:
   Wlroots();
   // Starts the compositor, whose command line writes "DISPLAY WAYLAND_DISPLAY" of its session
   // into the file SessionFile() once it is up, on the backend that the settings choose; then
   // waits for its Xwayland to take a client and, on the headless backend, makes the virtual
   // keyboard.
   void Start(const std::string &name, const std::vector<std::string> &command,
              const std::vector<std::string> &backend = {"WLR_BACKENDS=headless",
                                                         "WLR_HEADLESS_OUTPUTS=1"});
   std::string SessionFile() const { return root_ + "/session"; }
   void Key(int code, bool down) override;

private:
   Shot Shoot() const override;

   std::string name_;                       // the compositor's name, XDG_CURRENT_DESKTOP
   pid_t compositor_ = -1;                  // the compositor, in a process group of its own
   std::string xdisplay_;                   // ":N" of its Xwayland
   std::string wayland_;                    // its Wayland socket, in XDG_RUNTIME_DIR
   std::unique_ptr<VirtualKeyboard> keys_;  // the virtual keyboard on its seat
};

// sway, the tiling desktop, with a configuration of the test's own: one 1280 x 720 output and
// Xwayland started at once.
class Sway : public Wlroots {
public:
   Sway();
};

// cage, the kiosk compositor (one application full screen, as a cabinet runs), its application a
// shell that tells the session and waits; the game's window is shown once it opens. cage 0.1.4
// has no virtual-keyboard protocol, and its headless backend no input: it runs on its X11
// backend, in a window of a private Xvfb whose keyboard is its keyboard.
class Cage : public Wlroots {
public:
   Cage();

private:
   void Key(int code, bool down) override;

   XServer monitor_;  // the Xvfb that shows cage's output and has its keyboard
};

// Weston, the reference compositor, with its desktop shell, drawing in software into a window of
// a private Xvfb, which is its monitor and whose keyboard is its keyboard (Weston has no
// virtual-keyboard protocol, and its headless backend no input at all); keys pressed there are
// the compositor's own input, which it gives its focused client. Runs inside
// tests/wayland/desktop.sh.
class Weston : public OnMonitor {
public:
   Weston();  // starts Weston with its Xwayland
   ~Weston() override;

   std::string XDisplay() const override { return xwayland_; }
   std::vector<std::string> SessionEnv() const override;

private:
   void Key(int code, bool down) override;

   pid_t weston_ = -1;       // weston, in a process group of its own
   std::string xwayland_;    // ":N" of Weston's Xwayland
};
