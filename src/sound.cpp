// SPDX-License-Identifier: MIT
// The four sound effects, their file names and the fixed playback settings.
#include "sound.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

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

// Reads `count` bytes at the offset `at` of the file.
static bool ReadAt(std::FILE *f, size_t at, unsigned char *to, size_t count)
{
   return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(to, 1, count, f) == count;
}

static uint32_t Le32(const unsigned char *p)
{
   return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static int Le16(const unsigned char *p)
{
   return p[0] | p[1] << 8;
}

// Walks the chunks of a file of `size` bytes as the library's loader walks them: one after
// another from where the last one left the loader, with no padding. Each must lie inside the
// file; there must be one "fmt " of plain PCM, 1 or 2 channels, 8 or 16 bits and a rate the mixer
// can play, then one "data" chunk of at least one frame. Only the headers are read, so the memory
// used does not depend on what the file claims.
static bool PlayableWav(std::FILE *f, size_t size)
{
   unsigned char head[RIFF_HEADER];
   if (size < RIFF_HEADER || !ReadAt(f, 0, head, RIFF_HEADER) ||
       std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
       Le32(head + 4) > size - CHUNK_HEADER)
      return false;
   bool fmt = false, data = false;
   int channels = 0, bits = 0;
   for (size_t at = RIFF_HEADER; at < size;) {
      unsigned char chunk[CHUNK_HEADER];
      if (size - at < CHUNK_HEADER) {
         // Too short for a chunk, a pad byte say: the loader stops here unless it reads the
         // id of a chunk it would then take as whole.
         if (size - at < 4)
            break;
         return ReadAt(f, at, chunk, 4) && std::memcmp(chunk, "fmt ", 4) != 0 &&
                std::memcmp(chunk, "data", 4) != 0 && fmt && data;
      }
      if (!ReadAt(f, at, chunk, CHUNK_HEADER))
         return false;
      uint32_t length = Le32(chunk + 4);
      at += CHUNK_HEADER;
      if (length > size - at)
         return false;
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
         unsigned char body[FMT_SIZE];
         if (fmt || length < FMT_SIZE || !ReadAt(f, at, body, FMT_SIZE))
            return false;
         channels = Le16(body + 2);
         bits = Le16(body + 14);
         int32_t rate = int32_t(Le32(body + 4));
         if (Le16(body) != PCM || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
             rate <= 0 || rate > MAX_RATE)
            return false;
         fmt = true;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
         // The loader's own arithmetic: stereo rounds the frame count up, 16 bits reads whole
         // words; 8-bit stereo of an odd length would leave the sample's last byte unset.
         if (!fmt || data || length < uint32_t(channels * bits / 8) ||
             (bits == 8 && channels == 2 && length % 2 != 0))
            return false;
         size_t frames = (channels == 2 ? (size_t(length) + 1) / 2 : length) / size_t(bits / 8);
         size_t read = bits == 8 ? length : frames * size_t(channels) * 2;
         if (read > size - at)
            return false;
         data = true;
         at += read;
         continue;
      }
      at += length;
   }
   return fmt && data;
}

bool PlayableWavFile(const char *file)
{
   size_t size = 0;
   std::FILE *f = OpenRegularFile(file, &size);
   if (!f)
      return false;
   bool playable = size <= MAX_FILE_BYTES && PlayableWav(f, size);
   std::fclose(f);
   return playable;
}

// The library's packfile calls over an open file, for reading. Closing leaves the file open: it
// stays its owner's.
static int FileClose(void *)
{
   return 0;
}

// Reads one byte, or EOF.
static int FileGetc(void *f)
{
   return std::fgetc(static_cast<std::FILE *>(f));
}

// Puts one byte back.
static int FileUngetc(int c, void *f)
{
   return std::ungetc(c, static_cast<std::FILE *>(f));
}

// Reads up to `count` bytes; how many were read.
static long FileRead(void *to, long count, void *f)
{
   return count < 0 ? 0 : long(std::fread(to, 1, size_t(count), static_cast<std::FILE *>(f)));
}

// Writes nothing: the file is only read.
static int FilePutc(int, void *)
{
   return EOF;
}

// Writes nothing: the file is only read.
static long FileWrite(const void *, long, void *)
{
   return 0;
}

// Skips `offset` bytes forward, as the library's own files do.
static int FileSeek(void *f, int offset)
{
   return std::fseek(static_cast<std::FILE *>(f), offset, SEEK_CUR) == 0 ? 0 : -1;
}

// Whether a read met the end of the file.
static int FileEof(void *f)
{
   return std::feof(static_cast<std::FILE *>(f));
}

// Whether a read failed.
static int FileError(void *f)
{
   return std::ferror(static_cast<std::FILE *>(f));
}

static PACKFILE_VTABLE open_file = {FileClose, FileGetc, FileUngetc, FileRead, FilePutc,
                                    FileWrite, FileSeek, FileEof, FileError};  // reads an open file

// Loads a WAV with the library's own reader from the start of the file already open, so that
// what is loaded is what was checked, whatever has been put under its name since.
static SAMPLE *LoadOpenWav(std::FILE *f)
{
   if (std::fseek(f, 0, SEEK_SET) != 0)
      return nullptr;
   PACKFILE *packed = pack_fopen_vtable(&open_file, f);
   if (!packed)
      return nullptr;
   SAMPLE *sample = load_wav_pf(packed);
   pack_fclose(packed);
   return sample;
}

SAMPLE *LoadCheckedSample(const char *file)
{
   size_t size = 0;
   std::FILE *f = OpenRegularFile(file, &size);
   if (!f)
      return nullptr;
   SAMPLE *sample = size <= MAX_FILE_BYTES && PlayableWav(f, size) ? LoadOpenWav(f) : nullptr;
   std::fclose(f);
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

void PlayEffect(const SAMPLE *effect)
{
   if (effect)
      play_sample(effect, volume, pan, pitch, 0);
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
