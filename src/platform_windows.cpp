// SPDX-License-Identifier: MIT
// The system beside the library on Windows: sound files opened only when they are regular
// files. The library's DirectX drivers report their own failures, so there is no display or
// sound server to watch here.
#include "platform.h"

#include <allegro.h>
#include <sys/stat.h>

std::FILE *OpenRegularFile(const char *path, std::size_t *size)
{
   struct _stat64 st;
   if (_stat64(path, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
      return nullptr;
   std::FILE *file = std::fopen(path, "rb");
   if (file && (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
      std::fclose(file);
      file = nullptr;
   }
   if (file)
      *size = std::size_t(st.st_size);
   return file;
}

void NameWindowClass() {}

void WatchDisplay() {}

bool LibraryFullScreenFills()
{
   return true;
}

void FillMonitor() {}

void LeaveMonitor() {}

void ReadKeyEvents() {}

void SendFrame() {}

std::string DisplayProblem()
{
   return "";
}

bool InstallSoundWithin(int, const volatile std::sig_atomic_t *stop)
{
   return !*stop && install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, "") == 0;
}

bool RemoveSoundWithin(int)
{
   remove_sound();
   return true;
}

void HoldSignals(const int *, std::size_t, bool) {}

void NoCoreDump() {}
