// libFuzzer target on the way a sound file becomes an effect: the check, then the library's loader.
// Build with -DRUDEVADUD_FUZZ=ON and clang; run: build-fuzz/wav_fuzz -malloc_limit_mb=512 CORPUS
#include <allegro.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sound.h"

// The input as a file the loader can open by name, kept in memory.
static std::string InMemoryFile(const uint8_t *data, size_t size)
{
   static int fd = memfd_create("fuzzed.wav", 0);
   if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
      std::abort();
   return "/proc/self/fd/" + std::to_string(fd);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   static bool started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
   if (!started)
      std::abort();
   SAMPLE *sample = LoadCheckedSample(InMemoryFile(data, size).c_str());
   if (sample) {
      // What the mixer relies on: a positive length and rate, and data it may read to the end.
      if (sample->len == 0 || sample->freq <= 0 || (sample->bits != 8 && sample->bits != 16))
         std::abort();
      const volatile uint8_t *bytes = static_cast<const uint8_t *>(sample->data);
      size_t length = sample->len * (sample->bits / 8) * (sample->stereo ? 2 : 1);
      uint8_t sum = 0;
      for (size_t i = 0; i < length; i++)
         sum ^= bytes[i];
      (void)sum;
      destroy_sample(sample);
   }
   return 0;
}
