// SPDX-License-Identifier: MIT
// Weston, the reference Wayland compositor, drawing into a window of a private Xvfb, for the
// end-to-end tests; keys from that Xvfb's keyboard, which is Weston's.
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "desktop.h"

static const char *const SOCKET = "rudevadud-weston";  // Weston's Wayland socket, in XDG_RUNTIME_DIR

// Weston starts in a second or two; one that has not in a minute has hung.
constexpr double START_HANG_S = 60;  // s, for Weston and its Xwayland to take clients

Weston::Weston()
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
      // Its log says "xserver listening on display :0".
      std::string display =
         WordAfter(ReadFile(root_ + "/weston.log.err"), "xserver listening on display ", " \n");
      if (!display.empty() && TakesXClient(display)) {
         xwayland_ = display;
         break;
      }
   }
}

Weston::~Weston()
{
   if (weston_ > 0 && !EndByRequest(weston_))
      std::fprintf(stderr, "Weston did not end on a termination request\n");
}

std::vector<std::string> Weston::SessionEnv() const
{
   return Session(xwayland_, SOCKET, "weston");
}

void Weston::Key(int code, bool down)
{
   PressOnMonitor(monitor_, code, down);
}
