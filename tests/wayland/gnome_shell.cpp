// SPDX-License-Identifier: MIT
// GNOME Shell, headless on its virtual monitor, for the end-to-end tests.
#include "desktop.h"

#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// A shell drawing in software on a busy machine can take many seconds to answer.
constexpr int CALL_TIMEOUT_MS = 60000;  // ms, for any one call on the session bus
// A shell drawing in software starts in seconds, two busy processes on its cores or not; one
// that has not served the bus and opened its overview in a minute has hung (seen 1 in 6 under
// that load, and three minutes did not see it through).
constexpr double START_HANG_S = 60;     // s, for the shell to serve the bus and open its overview

static const char *const REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";
static const char *const SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

// The cookie file that the shell writes for its Xwayland, or empty while there is none.
static std::string XwaylandCookie()
{
   const char *runtime = std::getenv("XDG_RUNTIME_DIR");
   std::string pattern =
      std::string(runtime ? runtime : "/nonexistent") + "/.mutter-Xwaylandauth.*";
   glob_t found;
   std::string file;
   if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
      file = found.gl_pathv[0];
   globfree(&found);
   return file;
}

GnomeShell::GnomeShell(int monitors) : monitors_(monitors)
{
   // A cookie left by a shell before this one (a test repeated in the same namespaces) would be
   // taken for this one's.
   for (std::string cookie; !(cookie = XwaylandCookie()).empty();)
      if (unlink(cookie.c_str()) != 0)
         throw std::runtime_error("cannot remove the old cookie " + cookie);
   // The shell's settings from a file of the test's own: no banners, which would stay over the
   // monitor (a session as root gets one at its start, and a banner waits for the user to be
   // active before it goes); Super+F for full screen, which has no key by default.
   std::string config = root_ + "/config";
   mkdir(config.c_str(), 0700);
   mkdir((config + "/glib-2.0").c_str(), 0700);
   mkdir((config + "/glib-2.0/settings").c_str(), 0700);
   std::ofstream(config + "/glib-2.0/settings/keyfile")
      << "[org/gnome/desktop/notifications]\nshow-banners=false\n"
      << "[org/gnome/desktop/wm/keybindings]\ntoggle-fullscreen=['<Super>f']\n";
   std::vector<std::string> shell{"gnome-shell", "--wayland", "--headless"};
   for (int i = 0; i < monitors_; i++)
      shell.insert(shell.end(), {"--virtual-monitor", std::to_string(W) + "x" + std::to_string(H)});
   shell_ = Rig::Spawn(shell,
                       {"-DISPLAY", "-WAYLAND_DISPLAY", "GSETTINGS_BACKEND=keyfile",
                        "XDG_CONFIG_HOME=" + config},
                       "", root_ + "/shell.log");
   GError *error = nullptr;
   bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
   if (!bus_)
      throw std::runtime_error(std::string("no session bus: ") + error->message);

   // Ready once the shell serves remote desktops and its Xwayland has a cookie.
   double end = Rig::Now() + START_HANG_S;
   for (;;) {
      GVariant *owned =
         Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "NameHasOwner", g_variant_new("(s)", REMOTE_DESKTOP), "(b)");
      gboolean serves = false;
      if (owned) {
         g_variant_get(owned, "(b)", &serves);
         g_variant_unref(owned);
      }
      xauthority_ = XwaylandCookie();
      // The X display that mutter gives X clients: "Using public X11 display :0, (using :1
      // for managed services)".
      xdisplay_ =
         WordAfter(ReadFile(root_ + "/shell.log.err"), "Using public X11 display ", ", \n");
      if (serves && !xauthority_.empty() && !xdisplay_.empty())
         break;
      if (Rig::Now() > end || waitpid(shell_, nullptr, WNOHANG) == shell_)
         throw std::runtime_error("the shell did not start: " + ReadFile(root_ + "/shell.log.err"));
      Rig::Sleep(0.05);
   }

   // The shell opens its overview once its start is done, which takes a while on a busy
   // machine; only then is the keyboard made, and Escape closes the overview.
   for (double wait = Rig::Now() + START_HANG_S; !OverviewActive(); Rig::Sleep(0.05))
      if (Rig::Now() > wait)
         throw std::runtime_error("the shell never showed its overview");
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
   Press(evdev::LEFT_SHIFT);
   for (int tries = 0; OverviewActive(); tries++) {
      if (tries == 5)
         throw std::runtime_error("the overview does not close");
      Press(evdev::ESC);
      for (double wait = Rig::Now() + 2; OverviewActive() && Rig::Now() < wait;)
         Rig::Sleep(0.05);
   }
}

GnomeShell::~GnomeShell()
{
   if (!keyboard_.empty()) {
      GVariant *stopped =
         Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "Stop", nullptr, nullptr);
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
}

GVariant *GnomeShell::Call(const char *name, const char *path, const char *interface,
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

bool GnomeShell::OverviewActive() const
{
   GVariant *reply = Call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"),
                          "(v)");
   if (!reply)
      return false;  // not on the bus yet, or gone
   GVariant *value = nullptr;
   g_variant_get(reply, "(v)", &value);
   bool active = g_variant_get_boolean(value);
   g_variant_unref(value);
   g_variant_unref(reply);
   return active;
}

std::string GnomeShell::Log() const
{
   return ReadFile(root_ + "/shell.log.err");
}

std::vector<std::string> GnomeShell::SessionEnv() const
{
   std::vector<std::string> env = Session(XDisplay(), "wayland-0", "");
   env.push_back("XAUTHORITY=" + xauthority_);
   return env;
}

void GnomeShell::Key(int code, bool down)
{
   GVariant *done = Call(REMOTE_DESKTOP, keyboard_.c_str(), SESSION, "NotifyKeyboardKeycode",
                         g_variant_new("(ub)", code, down), nullptr);
   if (!done)
      throw std::runtime_error("the compositor took no key");
   g_variant_unref(done);
}

Shot GnomeShell::Shoot() const
{
   std::string png = root_ + "/screen.png";
   unlink(png.c_str());
   pid_t shooter = Rig::Spawn({"gnome-screenshot", "-f", png}, {}, "", root_ + "/screenshot.log");
   if (!Finished(shooter, 30))
      throw std::runtime_error("gnome-screenshot failed: " +
                               ReadFile(root_ + "/screenshot.log.err"));
   Shot s;
   s.w = W * monitors_;
   s.h = H;
   s.rgb.resize(size_t(s.w) * s.h * 3);
   std::string command = "convert '" + png + "' -depth 8 rgb:- 2>/dev/null";
   FILE *pipe = popen(command.c_str(), "r");
   size_t got = pipe ? fread(s.rgb.data(), 1, s.rgb.size(), pipe) : 0;
   if (pipe)
      pclose(pipe);
   if (got != s.rgb.size())
      throw std::runtime_error("cannot read the screenshot " + png);
   return s;
}
