// SPDX-License-Identifier: MIT
// A keyboard of the tests' own on a wlroots compositor's seat, through the compositor's
// virtual-keyboard protocol, with a whole keymap: keys reach the focused window as a real
// keyboard's do.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

class VirtualKeyboard {
public:
   // Connects to the compositor's Wayland socket (a name in XDG_RUNTIME_DIR, or a path) and
   // makes the keyboard, its keymap xkbcommon's for the default rules (evdev, pc105, us), so each
   // key has its usual code, or the one given (an XKB keymap's text); throws where the
   // compositor has no such protocol.
   explicit VirtualKeyboard(const std::string &socket, const std::string &keymap = "");
   ~VirtualKeyboard();
   VirtualKeyboard(const VirtualKeyboard &) = delete;
   VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

   // Presses or lets go of a key, its code as the kernel's input layer numbers it; the modifiers
   // follow, as a real keyboard's do. Returns once the compositor has taken it.
   void Key(int code, bool down);

private:
   wl_display *wayland_ = nullptr;                        // the connection to the compositor
   wl_seat *seat_ = nullptr;                              // its seat
   zwp_virtual_keyboard_manager_v1 *manager_ = nullptr;  // what makes keyboards
   zwp_virtual_keyboard_v1 *keyboard_ = nullptr;          // the keyboard made
   xkb_context *context_ = nullptr;                       // xkbcommon's, for the keymap
   xkb_keymap *keymap_ = nullptr;                         // the keyboard's keymap
   xkb_state *state_ = nullptr;                           // its keys and modifiers now
   uint32_t milliseconds_ = 0;                            // the time stamp of the last key
};
