// SPDX-License-Identifier: MIT
// The system beside the library on Windows: regular files, the sound calls, the requests.
#include "platform.h"

#include <allegro.h>
#include <sys/stat.h>

#include <cstdlib>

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

bool InstallSoundWithin(int, const std::atomic<int> *stop)
{
   return !*stop && install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, "") == 0;
}

void QuietSoundLibrary() {}

bool RemoveSoundWithin(int)
{
   remove_sound();
   return true;
}

void HoldSignals(const int *, std::size_t, bool) {}

static void (*hand_request)(int) = nullptr;  // whom the requests are handed to

// Hands a request on as the signal's handler, put back first (Windows resets it to the default).
static void HandRequest(int signal)
{
   std::signal(signal, HandRequest);
   hand_request(signal);
}

static const int *given_requests = nullptr;  // the requests handed, as HandRequests got them
static std::size_t given_count = 0;          // how many

void HandRequests(const int *signals, std::size_t count, void (*on_request)(int), int)
{
   hand_request = on_request;
   given_requests = signals;
   given_count = count;
   TakeBackRequests();
}

void EndOnGameThread(int signal, void (*end)(int))
{
   end(signal);
   std::_Exit(128 + signal);  // `end` does not return; only where it did all the same
}

void TakeBackRequests()
{
   for (std::size_t i = 0; i < given_count; i++)
      std::signal(given_requests[i], HandRequest);
}

void ReportCrashes() {}

void LetPausesEnd() {}

void EndPauses() {}

std::string ThreadProblem()
{
   return "";
}

void NoCoreDump() {}

void HoldLibraryLines() {}

std::string TakeHeldLines(bool)
{
   return "";
}
