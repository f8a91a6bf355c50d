// SPDX-License-Identifier: MIT
// The limit of the game's frame rate: a loop that does nothing but the library's rest(10).
#include <allegro.h>

#include <cstdio>

int main()
{
   if (allegro_init() != 0 || install_timer() != 0) {
      std::fprintf(stderr, "rest_loop: cannot start the Allegro library\n");
      return 1;
   }
   for (;;)
      rest(10);
}
END_OF_MAIN()
