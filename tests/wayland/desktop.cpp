// SPDX-License-Identifier: MIT
// A headless GNOME Shell on Wayland for the end-to-end tests: its Xwayland, keys that come
// through the compositor as a real keyboard's do, and screenshots of its monitor.
#include "desktop.h"

#include <glob.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// A shell drawing in software on a busy machine can take many seconds to answer.
constexpr int CALL_TIMEOUT_MS = 60000;  // ms, for any one call on the session bus

static const char *const REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";
static const char *const SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

static std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream all;
   all << in.rdbuf();
   return all.str();
}

// Waits for a process to end; whether it ended with status 0 in time (else it is killed).
static bool Finished(pid_t pid, double seconds)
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

// The cookie file that the shell writes for its Xwayland, or empty while there is none.
static std::string XwaylandCookie()
{
   const char *runtime = std::getenv("XDG_RUNTIME_DIR");
   std::string pattern = std::string(runtime ? runtime : "/nonexistent") + "/.mutter-Xwaylandauth.*";
   glob_t found;
   std::string file;
   if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
      file = found.gl_pathv[0];
   globfree(&found);
   return file;
}

Desktop::Desktop()
{
   char name[] = "/tmp/rudevadud-desktop-XXXXXX";
   if (!mkdtemp(name))
      throw std::runtime_error("cannot make the desktop's folder");
   root_ = name;
   shell_ = Rig::Spawn({"gnome-shell", "--wayland", "--headless", "--virtual-monitor",
                        std::to_string(W) + "x" + std::to_string(H)},
                       {"-DISPLAY", "-WAYLAND_DISPLAY"}, "", root_ + "/shell.log");
   GError *error = nullptr;
   bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
   if (!bus_)
      throw std::runtime_error(std::string("no session bus: ") + error->message);

   // Ready once the shell serves remote desktops and its Xwayland has a cookie.
   double end = Rig::Now() + 60;
   for (;;) {
      GVariant *owned = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", g_variant_new("(s)", REMOTE_DESKTOP), "(b)");
      gboolean serves = false;
      if (owned) {
         g_variant_get(owned, "(b)", &serves);
         g_variant_unref(owned);
      }
      xauthority_ = XwaylandCookie();
      if (serves && !xauthority_.empty())
         break;
      if (Rig::Now() > end || waitpid(shell_, nullptr, WNOHANG) == shell_)
         throw std::runtime_error("the shell did not start: " + ReadFile(root_ + "/shell.log.err"));
      Rig::Sleep(0.05);
   }

   GVariant *session = Call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop", REMOTE_DESKTOP,
                            "CreateSession", nullptr, "(o)");
   if (!session)
      throw std::runtime_error("no remote-desktop session");
   const char *path = nullptr;
   g_variant_get(session, "(&o)", &path);
   keyboard_ = path;
   g_variant_unref(session);
   GVariant *started = Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "Start", nullptr, nullptr);
   if (!started)
      throw std::runtime_error("the remote-desktop session did not start");
   g_variant_unref(started);

   // A new virtual keyboard loses its very first press: that one goes to Shift.
   Hold(evdev::LEFT_SHIFT);
   // The shell opens its overview once its start is done, which takes a while on a busy
   // machine; Escape then closes it.
   for (double wait = Rig::Now() + 60; !OverviewActive(); Rig::Sleep(0.05))
      if (Rig::Now() > wait)
         throw std::runtime_error("the shell never showed its overview");
   for (int tries = 0; OverviewActive(); tries++) {
      if (tries == 5)
         throw std::runtime_error("the overview does not close");
      Hold(evdev::ESC);
      for (double wait = Rig::Now() + 2; OverviewActive() && Rig::Now() < wait;)
         Rig::Sleep(0.05);
   }
}

Desktop::~Desktop()
{
   if (!keyboard_.empty()) {
      GVariant *stopped = Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "Stop", nullptr, nullptr);
      if (stopped)
         g_variant_unref(stopped);
   }
   if (bus_)
      g_object_unref(bus_);
   // Killed outright: the shell answers a termination request with a crash.
   if (shell_ > 0) {
      kill(-shell_, SIGKILL);
      waitpid(shell_, nullptr, 0);
   }
   std::string remove = "rm -rf '" + root_ + "'";
   if (std::getenv("RUDEVADUD_KEEP_RIG") == nullptr && std::system(remove.c_str()) != 0)
      std::fprintf(stderr, "cannot remove %s\n", root_.c_str());
}

GVariant *Desktop::Call(const char *name, const char *path, const char *interface,
                        const char *method, GVariant *arguments, const char *reply) const
{
   GError *error = nullptr;
   GVariant *result = g_dbus_connection_call_sync(
      bus_, name, path, interface, method, arguments, reply ? G_VARIANT_TYPE(reply) : nullptr,
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
   if (!result) {
      std::fprintf(stderr, "%s.%s: %s\n", interface, method, error->message);
      g_error_free(error);
   }
   return result;
}

// Whether the shell shows its overview (the window picker), where no window has the keyboard.
bool Desktop::OverviewActive() const
{
   GVariant *reply = Call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"),
                          "(v)");
   if (!reply)
      throw std::runtime_error("cannot ask the shell whether its overview is shown");
   GVariant *value = nullptr;
   g_variant_get(reply, "(v)", &value);
   bool active = g_variant_get_boolean(value);
   g_variant_unref(value);
   g_variant_unref(reply);
   return active;
}

std::vector<std::string> Desktop::SessionEnv() const
{
   const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
   const char *runtime = std::getenv("XDG_RUNTIME_DIR");
   return {"DISPLAY=" + XDisplay(), "XAUTHORITY=" + xauthority_, "WAYLAND_DISPLAY=wayland-0",
           "XDG_SESSION_TYPE=wayland", std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : ""),
           std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "")};
}

void Desktop::Down(int code)
{
   GVariant *done = Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "NotifyKeyboardKeycode",
                         g_variant_new("(ub)", code, TRUE), nullptr);
   if (!done)
      throw std::runtime_error("the compositor took no key press");
   g_variant_unref(done);
}

void Desktop::Up(int code)
{
   GVariant *done = Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "NotifyKeyboardKeycode",
                         g_variant_new("(ub)", code, FALSE), nullptr);
   if (!done)
      throw std::runtime_error("the compositor took no key release");
   g_variant_unref(done);
}

void Desktop::Hold(int code, double seconds)
{
   Down(code);
   Rig::Sleep(seconds);
   Up(code);
}

Shot Desktop::Screen() const
{
   std::string png = root_ + "/screen.png";
   unlink(png.c_str());
   pid_t shooter = Rig::Spawn({"gnome-screenshot", "-f", png}, {}, "", root_ + "/screenshot.log");
   if (!Finished(shooter, 30))
      throw std::runtime_error("gnome-screenshot failed: " + ReadFile(root_ + "/screenshot.log.err"));
   Shot s;
   s.w = W;
   s.h = H;
   s.rgb.resize(size_t(W) * H * 3);
   std::string command = "convert '" + png + "' -depth 8 rgb:- 2>/dev/null";
   FILE *pipe = popen(command.c_str(), "r");
   size_t got = pipe ? fread(s.rgb.data(), 1, s.rgb.size(), pipe) : 0;
   if (pipe)
      pclose(pipe);
   if (got != s.rgb.size())
      throw std::runtime_error("cannot read the screenshot " + png);
   return s;
}

void Desktop::KeepLastScreen(const std::string &path) const
{
   std::ofstream(path, std::ios::binary) << ReadFile(root_ + "/screen.png");
}
