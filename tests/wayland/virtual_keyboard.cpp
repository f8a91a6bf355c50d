// SPDX-License-Identifier: MIT
// The tests' virtual keyboard on a wlroots compositor: the keymap handed over in a memory file,
// then keys and the modifiers they change.
#include "virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "virtual-keyboard-client-protocol.h"

// What the registry announces that the keyboard needs: the seat and the keyboards' maker.
struct Globals {
   wl_seat *seat = nullptr;                              // the first seat announced
   zwp_virtual_keyboard_manager_v1 *manager = nullptr;  // the protocol's manager
};

// Binds the seat and the manager when the registry announces them.
static void Announced(void *data, wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t)
{
   auto *globals = static_cast<Globals *>(data);
   // Both are bound at version 1, whatever higher version is announced. A second seat is passed
   // over, so the keyboard joins the first one.
   if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
      globals->seat =
         static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
   else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
      globals->manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
         wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

static void Withdrawn(void *, wl_registry *, uint32_t) {}

// Static because libwayland keeps the pointer to a listener and does not copy its functions.
static const wl_registry_listener registry_listener = {Announced, Withdrawn};

VirtualKeyboard::VirtualKeyboard(const std::string &socket, const std::string &keymap)
{
   wayland_ = wl_display_connect(socket.c_str());
   if (!wayland_)
      throw std::runtime_error("cannot connect to the compositor at " + socket);
   // Filled by Announced during the roundtrip below. The registry is destroyed straight after, so
   // no later announcement can write to this local.
   Globals globals;
   wl_registry *registry = wl_display_get_registry(wayland_);
   wl_registry_add_listener(registry, &registry_listener, &globals);
   wl_display_roundtrip(wayland_);
   wl_registry_destroy(registry);
   seat_ = globals.seat;
   manager_ = globals.manager;
   if (!seat_ || !manager_)
      throw std::runtime_error("the compositor offers no seat or no virtual keyboards");

   // The XKB_DEFAULT_* variables of the environment are ignored, so they cannot change the keys'
   // codes from one machine to another.
   context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
   xkb_rule_names defaults = {"evdev", "pc105", "us", "", ""};
   if (context_ && keymap.empty())
      keymap_ = xkb_keymap_new_from_names(context_, &defaults, XKB_KEYMAP_COMPILE_NO_FLAGS);
   else if (context_)
      keymap_ = xkb_keymap_new_from_string(context_, keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS);
   // A failure at any step leaves the next pointer null, so the one check of the text below
   // catches a failed context or keymap.
   state_ = keymap_ ? xkb_state_new(keymap_) : nullptr;
   char *text = keymap_ ? xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
   if (!text)
      throw std::runtime_error("xkbcommon made no keymap of the keyboard's");
   // The keymap goes over in a file, the final NUL with it, as wl_keyboard's keymaps do.
   size_t size = std::strlen(text) + 1;
   int file = memfd_create("rudevadud-keymap", MFD_CLOEXEC);
   // A short write counts as a failure too. The text is xkbcommon's allocation for the caller to
   // free, and is freed before the check so that both outcomes release it.
   bool written = file >= 0 && write(file, text, size) == ssize_t(size);
   std::free(text);
   if (!written) {
      if (file >= 0)
         close(file);
      throw std::runtime_error("cannot write the keymap");
   }
   keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
   // The protocol wants a keymap before the first key. The size sent counts the final NUL.
   zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file,
                                  uint32_t(size));
   // libwayland duplicated the descriptor when it queued the request, so this one can be closed
   // before anything is flushed.
   close(file);
   // The requests above have no reply of their own: a refusal is a protocol error, which shows as
   // a failed roundtrip.
   if (wl_display_roundtrip(wayland_) < 0)
      throw std::runtime_error("the compositor refused the virtual keyboard");
}

VirtualKeyboard::~VirtualKeyboard()
{
   // The protocol objects go before the connection they belong to.
   if (keyboard_)
      zwp_virtual_keyboard_v1_destroy(keyboard_);
   if (manager_)
      zwp_virtual_keyboard_manager_v1_destroy(manager_);
   if (seat_)
      wl_seat_destroy(seat_);
   if (wayland_)
      wl_display_disconnect(wayland_);
   xkb_state_unref(state_);
   xkb_keymap_unref(keymap_);
   xkb_context_unref(context_);
}

void VirtualKeyboard::Key(int code, bool down)
{
   // xkbcommon numbers keys as X does, eight above the kernel's codes.
   xkb_state_update_key(state_, xkb_keycode_t(code + 8), down ? XKB_KEY_DOWN : XKB_KEY_UP);
   // A made-up clock, 10 ms on for each event: a first press is stamped 10 and its release 20,
   // however long the test waits between them.
   milliseconds_ += 10;
   // The kernel's code itself goes to the compositor: for code 30, xkbcommon is told 38 and the
   // compositor 30.
   zwp_virtual_keyboard_v1_key(keyboard_, milliseconds_, uint32_t(code),
                               down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
   // Read after the state's update, so they include this key's own effect: pressing Shift sends it
   // as depressed, releasing it sends it cleared. They are sent after every key, changed or not.
   zwp_virtual_keyboard_v1_modifiers(
      keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
   if (wl_display_roundtrip(wayland_) < 0)
      throw std::runtime_error("the compositor took no key");
}
