// SPDX-License-Identifier: MIT
// Synthesizes the game's four sound effects as 16-bit mono 22050 Hz PCM WAV files.
// Usage: make_sounds FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int RATE = 22050;        // samples per second
constexpr double PI = 3.14159265358979323846;
constexpr double FADE_S = 0.005;   // s, the fade to silence at the end of every effect

using Wave = std::vector<double>;  // samples in -1..1

// A small deterministic noise source, so every build writes the same files.
static uint32_t noise_state = 12345;
static double Noise()
{
   noise_state = noise_state * 1664525u + 1013904223u;
   return (noise_state >> 8) / double(1u << 23) - 1.0;
}

static Wave Silence(double seconds)
{
   return Wave(size_t(seconds * RATE), 0.0);
}

// Writes one little-endian integer of the given width.
static void Put(FILE *f, uint32_t value, int bytes)
{
   for (int i = 0; i < bytes; i++)
      std::fputc(int((value >> (8 * i)) & 0xff), f);
}

// Fades the end of a wave out to its last sample, zero, so that no effect stops with a click.
static Wave FadeOut(Wave w)
{
   size_t length = std::min(w.size(), size_t(FADE_S * RATE));
   for (size_t k = 0; k < length; k++)
      w[w.size() - 1 - k] *= 0.5 - 0.5 * std::cos(PI * double(k) / double(length));
   return w;
}

// Scales the wave to the given peak and writes it as a canonical PCM WAV file, its end faded out.
static bool Write(const std::string &path, const Wave &unfaded, double peak)
{
   Wave w = FadeOut(unfaded);
   double top = 1e-9;
   for (double s : w)
      top = std::fmax(top, std::fabs(s));
   FILE *f = std::fopen(path.c_str(), "wb");
   if (!f)
      return false;
   uint32_t data = uint32_t(w.size() * 2);
   std::fputs("RIFF", f);
   Put(f, 36 + data, 4);
   std::fputs("WAVEfmt ", f);
   Put(f, 16, 4);
   Put(f, 1, 2);         // PCM
   Put(f, 1, 2);         // mono
   Put(f, RATE, 4);
   Put(f, RATE * 2, 4);  // bytes per second
   Put(f, 2, 2);         // bytes per frame
   Put(f, 16, 2);        // bits per sample
   std::fputs("data", f);
   Put(f, data, 4);
   for (double s : w)
      Put(f, uint32_t(int16_t(std::lround(s / top * peak * 32767))), 2);
   return std::fclose(f) == 0;
}

// A short bright blip: a square-ish tone that drops a little in pitch and dies fast.
static Wave Beep()
{
   Wave w = Silence(0.07);
   double phase = 0;
   for (size_t i = 0; i < w.size(); i++) {
      double t = double(i) / RATE;
      phase += 2 * PI * (1400 - 2000 * t) / RATE;
      double tone = std::tanh(3 * std::sin(phase));
      w[i] = tone * std::exp(-t * 45) * std::fmin(1.0, t * 2000);
   }
   return w;
}

// One hand clap: a burst of noise, roughly band-passed, with a quick decay.
static void AddClap(Wave &w, size_t start, double gain, double brightness)
{
   double low = 0, band = 0;
   size_t length = size_t(0.03 * RATE);
   for (size_t i = 0; i < length && start + i < w.size(); i++) {
      double t = double(i) / RATE;
      double n = Noise();
      low += (n - low) * brightness;
      band += (low - band) * 0.15;
      w[start + i] += (low - band) * gain * std::exp(-t * 160);
   }
}

// A crowd clapping for about two seconds: many claps at random moments, swelling then fading.
static Wave Applause()
{
   Wave w = Silence(2.0);
   const int claps = 180;
   for (int c = 0; c < claps; c++) {
      double t = (Noise() + 1) / 2 * 1.9;
      double swell = std::fmin(1.0, t / 0.25) * std::fmin(1.0, (2.0 - t) / 0.8);
      AddClap(w, size_t(t * RATE), (0.5 + 0.5 * std::fabs(Noise())) * swell,
              0.35 + 0.3 * std::fabs(Noise()));
   }
   return w;
}

// Breaking glass: a sharp crash of noise, then high partials and tinkles ringing out.
static Wave GlassBreak()
{
   Wave w = Silence(1.4);
   for (size_t i = 0; i < w.size(); i++) {
      double t = double(i) / RATE;
      w[i] = Noise() * std::exp(-t * 18) * std::fmin(1.0, t * 3000);
   }
   const double partials[] = {2350, 3170, 4410, 5230, 6650, 7900};
   for (double f : partials) {
      double decay = 2.5 + 4 * std::fabs(Noise());
      for (size_t i = 0; i < w.size(); i++) {
         double t = double(i) / RATE;
         w[i] += 0.18 * std::sin(2 * PI * f * t) * std::exp(-t * decay);
      }
   }
   for (int shard = 0; shard < 14; shard++) {
      double start = 0.08 + (Noise() + 1) / 2 * 0.9;
      double f = 3000 + (Noise() + 1) / 2 * 5000;
      for (size_t i = 0; i < size_t(0.08 * RATE); i++) {
         size_t at = size_t(start * RATE) + i;
         if (at >= w.size())
            break;
         double t = double(i) / RATE;
         w[at] += 0.25 * std::sin(2 * PI * f * t) * std::exp(-t * 60);
      }
   }
   return w;
}

// A quick rising jingle: six square-wave notes climbing an arpeggio.
static Wave Jingle()
{
   const double notes[] = {523.25, 659.25, 783.99, 1046.5, 1318.5, 1568.0};
   const double note_length = 0.07;
   Wave w = Silence(note_length * 6 + 0.15);
   for (int n = 0; n < 6; n++) {
      size_t start = size_t(n * note_length * RATE);
      double length = n == 5 ? note_length + 0.15 : note_length;
      for (size_t i = 0; i < size_t(length * RATE); i++) {
         double t = double(i) / RATE;
         double square = std::sin(2 * PI * notes[n] * t) >= 0 ? 1.0 : -1.0;
         w[start + i] += square * std::exp(-t * 12) * std::fmin(1.0, t * 1500);
      }
   }
   return w;
}

int main(int argc, char **argv)
{
   if (argc != 2) {
      std::fprintf(stderr, "usage: make_sounds FOLDER\n");
      return 2;
   }
   std::string folder = argv[1];
   bool ok = Write(folder + "/beep1.wav", Beep(), 0.7) &&
             Write(folder + "/applause.wav", Applause(), 0.8) &&
             Write(folder + "/glass_break.wav", GlassBreak(), 0.9) &&
             Write(folder + "/mm_1up_sfx.wav", Jingle(), 0.6);
   if (!ok) {
      std::fprintf(stderr, "make_sounds: cannot write the sound files into %s\n", argv[1]);
      return 1;
   }
   return 0;
}
