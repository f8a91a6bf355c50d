// SPDX-License-Identifier: MIT
// A Wayland client that keeps making and destroying many surfaces, so that its surfaces' ids
// cycle through a wide range, as the desktop's other programs make theirs while the game's
// window maps: for the GNOME measuring test. Usage: wayland_surfaces COUNT SECONDS.
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static wl_compositor *compositor = nullptr;  // bound from the registry

// Binds the compositor's wl_compositor as the registry announces it.
static void Announced(void *, wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t)
{
   if (std::strcmp(interface, "wl_compositor") == 0)
      compositor = static_cast<wl_compositor *>(
         wl_registry_bind(registry, name, &wl_compositor_interface, 4));
}

// Globals going away do not matter here.
static void Withdrawn(void *, wl_registry *, uint32_t) {}

int main(int argc, char **argv)
{
   int count = argc > 1 ? std::atoi(argv[1]) : 300;
   double seconds = argc > 2 ? std::atof(argv[2]) : 20;
   wl_display *display = wl_display_connect(nullptr);
   if (!display) {
      std::fprintf(stderr, "wayland_surfaces: no Wayland display\n");
      return 1;
   }
   static const wl_registry_listener listener = {Announced, Withdrawn};
   wl_registry *registry = wl_display_get_registry(display);
   wl_registry_add_listener(registry, &listener, nullptr);
   if (wl_display_roundtrip(display) < 0 || !compositor) {
      std::fprintf(stderr, "wayland_surfaces: no wl_compositor\n");
      return 1;
   }
   // Each round makes all the surfaces, then destroys them; the roundtrips let the compositor
   // free the ids, which the next round takes again.
   std::vector<wl_surface *> surfaces(size_t(count > 0 ? count : 1));
   auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
   long rounds = 0;
   while (std::chrono::steady_clock::now() < end) {
      for (wl_surface *&surface : surfaces)
         surface = wl_compositor_create_surface(compositor);
      if (wl_display_roundtrip(display) < 0)
         break;
      for (wl_surface *surface : surfaces)
         wl_surface_destroy(surface);
      if (wl_display_roundtrip(display) < 0)
         break;
      rounds++;
   }
   int error = wl_display_get_error(display);
   std::fprintf(stderr, "wayland_surfaces: %ld rounds of %zu surfaces%s\n", rounds,
                surfaces.size(), error ? ", then a protocol error" : "");
   wl_display_disconnect(display);
   return error ? 2 : 0;
}
