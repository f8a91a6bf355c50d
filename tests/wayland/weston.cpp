// SPDX-License-Identifier: MIT
// Weston, the reference Wayland compositor, drawing into a window of a private Xvfb, for the
// end-to-end tests; keys from that Xvfb's keyboard, which is Weston's.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "desktop.h"

static const char *const SOCKET = "rudevadud-weston";  // Weston's Wayland socket, in XDG_RUNTIME_DIR

// Weston starts in a second or two; one that has not in a minute has hung.
constexpr double START_HANG_S = 60;  // s, for Weston and its Xwayland to take clients

// The X display that Weston's log says its Xwayland listens on ("xserver listening on display
// :0"), or empty before it says so.
static std::string ListeningOn(const std::string &log)
{
   const std::string said = "xserver listening on display ";
   size_t at = log.find(said);
   if (at == std::string::npos)
      return "";
   size_t end = log.find_first_of(" \n", at + said.size());
   return log.substr(at + said.size(), end - at - said.size());
}

Weston::Weston() : monitor_(W, H, root_), monitor_shots_(monitor_)
{
   // No configuration of a user's own, never idle (its shell would lock the screen), its one
   // output the size of the Xvfb's screen.
   weston_ = Rig::Spawn(Unprivileged({"weston", "--backend=x11-backend.so", "--use-pixman",
                                      "--xwayland", "--no-config", "--idle-time=0",
                                      "--socket=" + std::string(SOCKET), "--width=" +
                                      std::to_string(W), "--height=" + std::to_string(H)}),
                        {"DISPLAY=" + monitor_.Name(), "-WAYLAND_DISPLAY", "HOME=" + root_},
                        "", root_ + "/weston.log");
   // Its Xwayland starts when its first X client comes: ready once that client is answered.
   double end = Rig::Now() + START_HANG_S;
   for (;;) {
      if (Rig::Now() > end || waitpid(weston_, nullptr, WNOHANG) == weston_)
         throw std::runtime_error("Weston did not start: " + ReadFile(root_ + "/weston.log.err"));
      Rig::Sleep(0.05);
      std::string display = ListeningOn(ReadFile(root_ + "/weston.log.err"));
      if (!display.empty() &&
          Finished(Rig::Spawn({"xdotool", "getmouselocation"}, {"DISPLAY=" + display}, "",
                              root_ + "/probe.log"),
                   10)) {
         xwayland_ = display;
         break;
      }
   }
}

Weston::~Weston()
{
   if (weston_ > 0) {
      kill(-weston_, SIGTERM);
      if (!Finished(weston_, 5))
         std::fprintf(stderr, "Weston did not end on a termination request\n");
   }
}

std::vector<std::string> Weston::SessionEnv() const
{
   const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
   const char *runtime = std::getenv("XDG_RUNTIME_DIR");
   return {"DISPLAY=" + xwayland_, std::string("WAYLAND_DISPLAY=") + SOCKET,
           "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=weston",
           std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : ""),
           std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "")};
}

void Weston::Key(int code, bool down)
{
   PressOnMonitor(monitor_, code, down);
}

Shot Weston::Shoot() const
{
   return monitor_shots_.Screen();
}
