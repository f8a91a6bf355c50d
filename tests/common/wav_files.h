// SPDX-License-Identifier: MIT
// Sound files of every kind a folder may hold: good ones the game must play, and crafted ones
// (truncated, lying sizes, unsupported formats, odd rates, bad chunk order) it must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

inline std::string Le(uint32_t v, int bytes)
{
   std::string s;
   for (int i = 0; i < bytes; i++)
      s += char((v >> (8 * i)) & 0xff);
   return s;
}

// A chunk; its size field is the body's length unless given.
inline std::string Chunk(const std::string &id, const std::string &body, int64_t size = -1)
{
   return id + Le(uint32_t(size < 0 ? body.size() : uint64_t(size)), 4) + body;
}

// The 16 bytes of a "fmt " chunk's body, with room for extra bytes after them.
inline std::string Fmt(int format, int channels, int32_t rate, int bits, const std::string &extra = "")
{
   int frame = channels * bits / 8;
   return Le(format, 2) + Le(channels, 2) + Le(uint32_t(rate), 4) + Le(uint32_t(rate * frame), 4) +
          Le(frame, 2) + Le(bits, 2) + extra;
}

inline std::string Frames(int count, int frame_bytes)
{
   std::string d;
   for (int i = 0; i < count * frame_bytes; i++)
      d += char((i * 37) & 0xff);
   return d;
}

// A whole file from its chunks; the RIFF size is the real one unless given.
inline std::string Riff(const std::string &chunks, int64_t size = -1)
{
   return "RIFF" + Le(uint32_t(size < 0 ? chunks.size() + 4 : uint64_t(size)), 4) + "WAVE" + chunks;
}

inline std::string Plain(int channels, int32_t rate, int bits, int frames = 400)
{
   return Riff(Chunk("fmt ", Fmt(1, channels, rate, bits)) +
               Chunk("data", Frames(frames, channels * bits / 8)));
}

struct File {
   std::string name;   // what the case is
   std::string bytes;  // the file's contents
   bool playable;      // whether the game must load it
};

inline std::vector<File> Files()
{
   const std::string fmt = Chunk("fmt ", Fmt(1, 1, 22050, 16));
   const std::string data = Chunk("data", Frames(400, 2));
   const std::string good = Riff(fmt + data);
   std::string random;
   uint32_t seed = 2026;
   for (int i = 0; i < 3000; i++)
      random += char((seed = seed * 1103515245u + 12345u) >> 16);
   return {
      {"16-bit mono at 22050 Hz", good, true},
      {"8-bit mono at 8000 Hz", Plain(1, 8000, 8), true},
      {"16-bit stereo at 44100 Hz", Plain(2, 44100, 16), true},
      {"16-bit mono at 96000 Hz", Plain(1, 96000, 16), true},
      {"16-bit mono at 192000 Hz", Plain(1, 192000, 16), true},
      {"fmt chunk with extra bytes", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16, std::string(2, '\0'))) + data), true},
      {"a LIST chunk before the data", Riff(fmt + Chunk("LIST", "INFOabcd") + data), true},
      {"a chunk after the data", Riff(fmt + data + Chunk("LIST", "INFOabcd")), true},
      {"a data chunk of one frame", Riff(fmt + Chunk("data", Frames(1, 2))), true},
      {"8-bit mono, an odd number of frames and the pad byte after them",
       Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8)) + Chunk("data", Frames(11025, 1)) + std::string(1, '\0')),
       true},
      {"16-bit mono data of an odd length",
       Riff(fmt + Chunk("data", Frames(400, 2) + "x")), true},
      {"8-bit stereo data of an odd length",
       Riff(Chunk("fmt ", Fmt(1, 2, 22050, 8)) + Chunk("data", Frames(200, 2) + "x")), false},
      {"the id of a second data chunk in the last bytes", Riff(fmt + data + "data"), false},
      // The loader reads whole 16-bit samples and goes on from there, so a second data chunk,
      // which it would load too, starts in the last byte of the first.
      {"16-bit data of an odd length whose last byte starts a second data chunk",
       Riff(fmt + Chunk("data", Frames(400, 2) + "d") + "ata" + Le(8, 4) + std::string(8, '\0')),
       false},
      {"a chunk after the data whose size runs past the end",
       Riff(fmt + data + Chunk("LIST", "INFOabcd", 5000)), false},
      {"empty", "", false},
      {"only RIFF", "RIFF", false},
      {"truncated header", good.substr(0, 20), false},
      {"truncated fmt chunk", good.substr(0, 30), false},
      {"truncated data", good.substr(0, good.size() - 100), false},
      {"not RIFF", "RIFX" + good.substr(4), false},
      {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12), false},
      {"RIFF size past the end", Riff(fmt + data, int64_t(fmt.size() + data.size() + 100)), false},
      {"RIFF size 0xFFFFFFFF", Riff(fmt + data, 0xFFFFFFFF), false},
      {"data size 0", Riff(fmt + Chunk("data", "", 0)), false},
      {"data size past the end", Riff(fmt + Chunk("data", Frames(400, 2), 900)), false},
      {"data size 0xFFFFFFFF", Riff(fmt + Chunk("data", Frames(400, 2), 0xFFFFFFFF)), false},
      {"data size negative as signed", Riff(fmt + Chunk("data", Frames(400, 2), 0x80000000)), false},
      {"data smaller than one frame", Riff(Chunk("fmt ", Fmt(1, 2, 22050, 16)) +
                                           Chunk("data", Frames(1, 2))), false},
      {"fmt size 0", Riff(Chunk("fmt ", "", 0) + data), false},
      {"fmt size past the end", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16), 5000) + data), false},
      {"fmt size 0xFFFFFFFF", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16), 0xFFFFFFFF) + data), false},
      {"ADPCM", Riff(Chunk("fmt ", Fmt(2, 1, 22050, 4)) + data), false},
      {"24-bit", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 24)) + Chunk("data", Frames(400, 3))), false},
      {"32-bit float", Riff(Chunk("fmt ", Fmt(3, 1, 22050, 32)) + Chunk("data", Frames(400, 4))),
       false},
      {"9 channels", Riff(Chunk("fmt ", Fmt(1, 9, 22050, 16)) + Chunk("data", Frames(40, 18))),
       false},
      {"rate 0", Plain(1, 0, 16), false},
      {"rate negative", Plain(1, -22050, 16), false},
      {"rate huge", Plain(1, 3000000, 16), false},
      {"rate just past the bound", Plain(1, 192001, 16), false},
      {"no data chunk", Riff(fmt + Chunk("LIST", "INFOabcd")), false},
      {"data before fmt", Riff(data + fmt), false},
      {"two data chunks", Riff(fmt + data + data), false},
      {"two fmt chunks", Riff(fmt + fmt + data), false},
      {"an odd-sized chunk with its pad byte", Riff(fmt + Chunk("LIST", "INFOabc") + std::string(1, '\0') + data),
       false},
      {"random bytes", random, false},
   };
}

}  // namespace wav
