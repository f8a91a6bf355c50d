// SPDX-License-Identifier: MIT
// KWin, KDE Plasma's compositor, drawing into a window of a private Xvfb, for the end-to-end
// tests; keys through its fake-input protocol.
#include <dirent.h>
#include <sys/wait.h>
#include <wayland-client.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "desktop.h"
#include "fake-input-client-protocol.h"

static const char *const SOCKET = "rudevadud-kwin";  // KWin's Wayland socket, in XDG_RUNTIME_DIR

// The X displays that have a socket, as ":N".
static std::set<std::string> XDisplays()
{
   std::set<std::string> displays;
   DIR *folder = opendir("/tmp/.X11-unix");
   while (folder) {
      dirent *entry = readdir(folder);
      if (!entry)
         break;
      if (entry->d_name[0] == 'X')
         displays.insert(std::string(":") + (entry->d_name + 1));
   }
   if (folder)
      closedir(folder);
   return displays;
}

// Binds KWin's fake input when the registry announces it.
static void Announced(void *data, wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version)
{
   if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
      *static_cast<org_kde_kwin_fake_input **>(data) = static_cast<org_kde_kwin_fake_input *>(
         wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

static void Withdrawn(void *, wl_registry *, uint32_t) {}

static const wl_registry_listener registry_listener = {Announced, Withdrawn};

Plasma::Plasma()
{
   // The installed kwin_wayland carries a file capability, which this kind of sandbox refuses to
   // run; a plain copy has none. Its permission checks would keep fake input from a test client.
   std::string kwin = root_ + "/kwin_wayland";
   std::error_code error;
   std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, error);
   if (error)
      throw std::runtime_error("cannot copy kwin_wayland: " + error.message());
   std::set<std::string> before = XDisplays();
   kwin_ = Rig::Spawn({kwin, "--x11-display", monitor_.Name(), "--xwayland", "--socket",
                       SOCKET, "--width", std::to_string(W), "--height", std::to_string(H)},
                      {"DISPLAY=" + monitor_.Name(), "KWIN_COMPOSE=Q",
                       "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "-WAYLAND_DISPLAY"},
                      "", root_ + "/kwin.log");

   // Ready once its Xwayland answers an X client and its socket takes a Wayland one.
   double end = Rig::Now() + 60;
   while (xwayland_.empty() || !wayland_) {
      if (Rig::Now() > end || waitpid(kwin_, nullptr, WNOHANG) == kwin_)
         throw std::runtime_error("KWin did not start: " + ReadFile(root_ + "/kwin.log.err"));
      Rig::Sleep(0.05);
      for (const std::string &display : XDisplays())
         if (xwayland_.empty() && !before.count(display) && TakesXClient(display))
            xwayland_ = display;
      if (!xwayland_.empty())
         wayland_ = wl_display_connect(SOCKET);
   }
   wl_registry *registry = wl_display_get_registry(wayland_);
   wl_registry_add_listener(registry, &registry_listener, &keys_);
   wl_display_roundtrip(wayland_);
   wl_registry_destroy(registry);
   if (!keys_)
      throw std::runtime_error("KWin offers no fake input");
   org_kde_kwin_fake_input_authenticate(keys_, "rudevadud tests", "to press the game's keys");
   if (wl_display_roundtrip(wayland_) < 0)
      throw std::runtime_error("KWin refused fake input");
}

Plasma::~Plasma()
{
   if (keys_)
      org_kde_kwin_fake_input_destroy(keys_);
   if (wayland_)
      wl_display_disconnect(wayland_);
   if (kwin_ > 0 && !EndByRequest(kwin_))
      std::fprintf(stderr, "KWin did not end on a termination request\n");
}

std::vector<std::string> Plasma::SessionEnv() const
{
   return Session(xwayland_, SOCKET, "KDE");
}

void Plasma::Key(int code, bool down)
{
   org_kde_kwin_fake_input_keyboard_key(keys_, uint32_t(code), down ? 1 : 0);
   if (wl_display_roundtrip(wayland_) < 0)
      throw std::runtime_error("the compositor took no key");
}
