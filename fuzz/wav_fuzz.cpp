// SPDX-License-Identifier: MIT
// libFuzzer target on the way a sound file becomes an effect: the check, then the library's loader
// on every file the check accepts.
// Build with -DRUDEVADUD_FUZZ=ON and clang; run: build-fuzz/wav_fuzz -malloc_limit_mb=512 CORPUS
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sound.h"
#include "wav_files.h"

// The input's file: a real "fuzzed.wav" in a private folder, opened and checked as the game does
// its sound files.
static std::string path;

// Writes the bytes to the input's file.
static void WriteInput(const uint8_t *data, size_t size)
{
   FILE *f = std::fopen(path.c_str(), "wb");
   if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::abort();
   }
}

// Checks what the mixer relies on in a loaded sample, and reads its data to the end.
static void CheckSample(const SAMPLE *sample)
{
   if (sample->len == 0 || sample->freq <= 0 || (sample->bits != 8 && sample->bits != 16))
      std::abort();
   const volatile uint8_t *bytes = static_cast<const uint8_t *>(sample->data);
   size_t length = sample->len * (sample->bits / 8) * (sample->stereo ? 2 : 1);
   uint8_t sum = 0;
   for (size_t i = 0; i < length; i++)
      sum ^= bytes[i];
   (void)sum;
}

// Starts the library without a platform driver, makes the private folder, and makes sure that a
// known-good file really goes through the library's loader: if it did not, every run would only
// exercise the check, blind to the loader.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
      std::abort();
   char folder[] = "/tmp/rudevadud-fuzz-XXXXXX";
   if (!mkdtemp(folder))
      std::abort();
   path = std::string(folder) + "/fuzzed.wav";
   std::atexit([] {
      unlink(path.c_str());
      rmdir(path.substr(0, path.rfind('/')).c_str());
   });
   std::string good = wav::Plain(1, 22050, 16, 400);
   WriteInput(reinterpret_cast<const uint8_t *>(good.data()), good.size());
   SAMPLE *sample = LoadCheckedSample(path.c_str());
   if (!sample || sample->len != 400) {
      std::fprintf(stderr, "wav_fuzz: a known-good WAV did not load through the library\n");
      std::abort();
   }
   destroy_sample(sample);
   return 0;
}

// Every file the check accepts goes through the game's load of it, the library's own WAV reader
// over the checked file, which must then load it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   WriteInput(data, size);
   if (!PlayableWavFile(path.c_str()))
      return 0;
   SAMPLE *sample = LoadCheckedSample(path.c_str());
   if (!sample) {
      std::fprintf(stderr, "wav_fuzz: the check accepted a file the library does not load\n");
      std::abort();
   }
   CheckSample(sample);
   destroy_sample(sample);
   return 0;
}
