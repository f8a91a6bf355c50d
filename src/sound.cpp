// The four sound effects, their file names and the fixed playback settings.
#include "sound.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

constexpr size_t MAX_FILE_BYTES = 32u << 20;  // bytes; no effect of ours comes near this
constexpr int MAX_RATE = 192000;              // Hz; the library multiplies the rate by the pitch
                                              // (1000) in an int, which overflows past 2147483
constexpr size_t RIFF_HEADER = 12;            // bytes: "RIFF", size, "WAVE"
constexpr size_t CHUNK_HEADER = 8;            // bytes: id, size
constexpr uint32_t FMT_SIZE = 16;             // bytes the library reads of a "fmt " chunk
constexpr int PCM = 1;                        // the only format the library plays

SAMPLE *bump = nullptr;
SAMPLE *clap = nullptr;
SAMPLE *lose = nullptr;
SAMPLE *OneUp = nullptr;

const int volume = 100;
const int pan = 128;
const int pitch = 1000;

// Reads a whole file of at most MAX_FILE_BYTES; false for anything else (a folder, say).
static bool ReadAll(const char *file, std::vector<unsigned char> &bytes)
{
   FILE *f = std::fopen(file, "rb");
   if (!f)
      return false;
   unsigned char chunk[1 << 16];
   size_t got;
   while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 &&
          bytes.size() + got <= MAX_FILE_BYTES)
      bytes.insert(bytes.end(), chunk, chunk + got);
   bool ok = !std::ferror(f) && got == 0;
   std::fclose(f);
   return ok;
}

static uint32_t Le32(const unsigned char *p)
{
   return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static int Le16(const unsigned char *p)
{
   return p[0] | p[1] << 8;
}

// Checks the chunks as the library's loader walks them (one after another, no padding): each
// inside the file, one "fmt " of plain PCM, 1 or 2 channels, 8 or 16 bits and a rate the mixer
// can play, then one "data" chunk of at least one frame.
static bool PlayableWav(const std::vector<unsigned char> &f)
{
   if (f.size() < RIFF_HEADER || std::memcmp(&f[0], "RIFF", 4) != 0 ||
       std::memcmp(&f[8], "WAVE", 4) != 0 || Le32(&f[4]) > f.size() - CHUNK_HEADER)
      return false;
   bool fmt = false, data = false;
   size_t frame = 0;
   for (size_t at = RIFF_HEADER; at < f.size();) {
      if (f.size() - at < CHUNK_HEADER)
         return false;
      const unsigned char *id = &f[at];
      uint32_t size = Le32(&f[at + 4]);
      at += CHUNK_HEADER;
      if (size > f.size() - at)
         return false;
      if (std::memcmp(id, "fmt ", 4) == 0) {
         if (fmt || size < FMT_SIZE)
            return false;
         int channels = Le16(&f[at + 2]), bits = Le16(&f[at + 14]);
         int32_t rate = int32_t(Le32(&f[at + 4]));
         if (Le16(&f[at]) != PCM || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
             rate <= 0 || rate > MAX_RATE)
            return false;
         fmt = true;
         frame = size_t(channels) * size_t(bits / 8);
      } else if (std::memcmp(id, "data", 4) == 0) {
         if (!fmt || data || size < frame)
            return false;
         data = true;
      }
      at += size;
   }
   return fmt && data;
}

SAMPLE *LoadCheckedSample(const char *file)
{
   std::vector<unsigned char> bytes;
   if (!ReadAll(file, bytes) || !PlayableWav(bytes))
      return nullptr;
   SAMPLE *sample = load_sample(file);
   if (sample && sample->len == 0) {
      destroy_sample(sample);
      sample = nullptr;
   }
   return sample;
}

void LoadSounds()
{
   bump = LoadCheckedSample("beep1.wav");
   clap = LoadCheckedSample("applause.wav");
   lose = LoadCheckedSample("glass_break.wav");
   OneUp = LoadCheckedSample("mm_1up_sfx.wav");
}

// Destroys one effect if it was loaded and empties its handle.
static void Release(SAMPLE *&handle)
{
   if (handle)
      destroy_sample(handle);
   handle = nullptr;
}

void DestroySounds()
{
   Release(bump);
   Release(clap);
   Release(lose);
   Release(OneUp);
}
