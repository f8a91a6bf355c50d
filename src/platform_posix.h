// SPDX-License-Identifier: MIT
// What the POSIX platform files share: the stack of the game's own small threads.
#pragma once

#include <cstddef>

constexpr std::size_t WATCHED_STACK_BYTES = 512 << 10;  // bytes of stack for a sound call's thread
