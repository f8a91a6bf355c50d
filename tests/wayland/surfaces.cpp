// SPDX-License-Identifier: MIT
// A Wayland client that keeps making and destroying many surfaces, so that its surfaces' ids
// cycle through a wide range, as the desktop's other programs make theirs while the game's
// window maps: for the GNOME measuring test. It says when the compositor gives one of these
// surfaces, which it never showed, the keyboard: another window's focus gone astray.
// Usage: wayland_surfaces COUNT SECONDS.
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static wl_compositor *compositor = nullptr;  // bound from the registry
static wl_seat *seat = nullptr;              // bound from the registry, for its keyboard
static int entered = 0;                      // keyboard focus given to one of the surfaces

// The keyboard's keymap is not needed: its file is closed.
static void Keymap(void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t)
{
   close(fd);
}

// The keyboard's focus came to one of the surfaces, none of which has ever been shown.
static void Entered(void *, wl_keyboard *, uint32_t, wl_surface *surface, wl_array *)
{
   entered++;
   std::fprintf(stderr, "wayland_surfaces: the keyboard entered wl_surface@%u\n",
                surface ? wl_proxy_get_id(reinterpret_cast<wl_proxy *>(surface)) : 0);
}

static void Left(void *, wl_keyboard *, uint32_t, wl_surface *) {}
static void Key(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
static void Modifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
static void Repeat(void *, wl_keyboard *, int32_t, int32_t) {}

// Takes the seat's keyboard once the seat says it has one.
static void Capabilities(void *, wl_seat *with, uint32_t capabilities)
{
   static const wl_keyboard_listener listener = {Keymap, Entered, Left, Key, Modifiers, Repeat};
   static wl_keyboard *keyboard = nullptr;
   if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
      keyboard = wl_seat_get_keyboard(with);
      wl_keyboard_add_listener(keyboard, &listener, nullptr);
   }
}

static void Named(void *, wl_seat *, const char *) {}

// Binds the compositor's wl_compositor and wl_seat as the registry announces them.
static void Announced(void *, wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version)
{
   static const wl_seat_listener listener = {Capabilities, Named};
   if (std::strcmp(interface, "wl_compositor") == 0) {
      compositor = static_cast<wl_compositor *>(
         wl_registry_bind(registry, name, &wl_compositor_interface, 4));
   } else if (std::strcmp(interface, "wl_seat") == 0 && !seat) {
      seat = static_cast<wl_seat *>(
         wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
      wl_seat_add_listener(seat, &listener, nullptr);
   }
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
   std::fprintf(stderr, "wayland_surfaces: %ld rounds of %zu surfaces, the keyboard %d times%s\n",
                rounds, surfaces.size(), entered, error ? ", then a protocol error" : "");
   wl_display_disconnect(display);
   return error ? 2 : 0;
}
