// The four sound effects, their file names and the fixed playback settings.
#include "sound.h"

SAMPLE *bump = nullptr;
SAMPLE *clap = nullptr;
SAMPLE *lose = nullptr;
SAMPLE *OneUp = nullptr;

const int volume = 100;
const int pan = 128;
const int pitch = 1000;

void LoadSounds()
{
   bump = load_sample("beep1.wav");
   clap = load_sample("applause.wav");
   lose = load_sample("glass_break.wav");
   OneUp = load_sample("mm_1up_sfx.wav");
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
