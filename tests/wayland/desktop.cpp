// SPDX-License-Identifier: MIT
// What the Wayland desktops of the end-to-end tests share: their private folder, waiting for the
// helper programs they start and for their Xwayland, their end, their logs and their sessions.
#include "desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

constexpr double MODES_HANG_S = 30;  // s, for the X display to tell its modes
constexpr double END_HANG_S = 5;     // s, for a compositor to end on a termination request
constexpr double PROBE_HANG_S = 10;  // s, for one X client's query to be answered
constexpr int MONITOR_W = 1280, MONITOR_H = 720;  // px, each monitor's size unless asked otherwise

// One side of the monitors' size, "WxH", as RUDEVADUD_MONITOR_SIZE asks (the measuring script
// tries several), else the usual one.
static int MonitorSide(bool height)
{
   int w = 0, h = 0;
   const char *asked = std::getenv("RUDEVADUD_MONITOR_SIZE");
   if (!asked || std::sscanf(asked, "%dx%d", &w, &h) != 2 || w < 640 || h < 480)
      return height ? MONITOR_H : MONITOR_W;
   return height ? h : w;
}

const int Desktop::W = MonitorSide(false);
const int Desktop::H = MonitorSide(true);

Desktop::Desktop() : root_(MakePrivateFolder("rudevadud-desktop")) {}

Desktop::~Desktop()
{
   RemovePrivateFolder(root_);
}

bool Desktop::Finished(pid_t pid, double seconds)
{
   double end = Rig::Now() + seconds;
   int status = -1;
   while (waitpid(pid, &status, WNOHANG) != pid) {
      if (Rig::Now() > end) {
         kill(-pid, SIGKILL);
         waitpid(pid, &status, 0);
         return false;
      }
      Rig::Sleep(0.01);
   }
   return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Desktop::EndByRequest(pid_t pid)
{
   kill(-pid, SIGTERM);
   return Finished(pid, END_HANG_S);
}

bool Desktop::TakesXClient(const std::string &display) const
{
   return Finished(Rig::Spawn({"xdotool", "getmouselocation"}, {"DISPLAY=" + display}, "",
                              root_ + "/probe.log"),
                   PROBE_HANG_S);
}

std::string Desktop::WordAfter(const std::string &log, const std::string &said, const char *ends)
{
   size_t at = log.find(said);
   if (at == std::string::npos)
      return "";
   size_t end = log.find_first_of(ends, at + said.size());
   return log.substr(at + said.size(), end - at - said.size());
}

std::vector<std::string> Desktop::Session(const std::string &x, const std::string &wayland,
                                          const std::string &desktop)
{
   const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
   const char *runtime = std::getenv("XDG_RUNTIME_DIR");
   std::vector<std::string> env{"DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland,
                                "XDG_SESSION_TYPE=wayland",
                                std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : ""),
                                std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "")};
   if (!desktop.empty())
      env.push_back("XDG_CURRENT_DESKTOP=" + desktop);
   return env;
}

std::vector<std::string> Desktop::Unprivileged(const std::vector<std::string> &command)
{
   // The user "nobody" of the namespace, which has no other: it cannot take root back, and what
   // it does outside is done as the one who runs the tests (the files it makes are theirs).
   std::vector<std::string> line{"unshare", "--user", "--map-user=65534", "--map-group=65534",
                                 "--"};
   line.insert(line.end(), command.begin(), command.end());
   return line;
}

void Desktop::PressOnMonitor(XServer &monitor, int code, bool down)
{
   // X numbers keys eight above the kernel's codes.
   Display *display = monitor.Connection();
   if (!XTestFakeKeyEvent(display, unsigned(code + 8), down ? True : False, CurrentTime))
      throw std::runtime_error("the monitor's X server took no key");
   XSync(display, False);
}

OnMonitor::OnMonitor() : monitor_(W, H, root_), monitor_shots_(monitor_) {}

Shot OnMonitor::Shoot() const
{
   return monitor_shots_.Screen();
}

Shot Desktop::Screen() const
{
   last_ = Shoot();
   return last_;
}

// The modes of the monitors of an X display, "WxH+X+Y" each; empty where it cannot be asked.
static std::string AskModes(const std::string &name)
{
   Display *display = XOpenDisplay(name.c_str());
   if (!display)
      return "";
   std::string modes;
   XRRScreenResources *screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
   for (int i = 0; screen && i < screen->ncrtc; i++) {
      XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, screen, screen->crtcs[i]);
      if (crtc && crtc->mode != None)
         modes += std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "+" +
                  std::to_string(crtc->x) + "+" + std::to_string(crtc->y) + " ";
      if (crtc)
         XRRFreeCrtcInfo(crtc);
   }
   if (screen)
      XRRFreeScreenResources(screen);
   XCloseDisplay(display);
   return modes;
}

std::string Desktop::Modes() const
{
   // Asked by a child, given up on after a while: a desktop whose X server does not take a new
   // client (seen once in a while of a shell's start under load) keeps XOpenDisplay waiting.
   int answer[2];
   if (pipe(answer) != 0)
      return "";
   pid_t child = fork();
   if (child == 0) {
      setpgid(0, 0);  // a group of its own, which Finished ends if need be
      close(answer[0]);
      std::string modes = AskModes(XDisplay());
      ssize_t written = write(answer[1], modes.data(), modes.size());
      _exit(written == ssize_t(modes.size()) ? 0 : 1);
   }
   close(answer[1]);
   std::string modes;
   if (child > 0 && Finished(child, MODES_HANG_S)) {
      char buffer[256];
      for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;)
         modes.append(buffer, size_t(got));
   }
   close(answer[0]);
   return modes;
}
