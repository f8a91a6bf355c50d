// SPDX-License-Identifier: MIT
// The sound driver's calls on POSIX systems, each waited for within a bound; quiet sound libraries.
#include "platform.h"

#include "platform_posix.h"

#include <allegro.h>
#include <pthread.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#ifdef RUDEVADUD_ALSA
#include <alsa/error.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

constexpr int STOP_CHECK_MS = 10;  // ms between two looks at a termination request while waiting

// One call into the library's sound driver, run on a thread of its own, shared by that thread
// and the one that waits for it; whichever lets go last frees it.
struct WatchedCall {
   int (*run)() = nullptr;       // the call
   std::mutex lock;              // guards the two fields below
   std::condition_variable end;  // signalled once the call has returned
   bool returned = false;        // the call has returned
   int result = -1;              // what it returned
};

// The last installation started, or null: only the game's own thread reads or sets it.
static std::shared_ptr<WatchedCall> installing;

// Runs a watched call on its thread and notes its return.
static void *RunWatched(void *shared)
{
   auto *handed = static_cast<std::shared_ptr<WatchedCall> *>(shared);
   std::shared_ptr<WatchedCall> call = std::move(*handed);
   delete handed;
   int result = call->run();
   std::lock_guard<std::mutex> held(call->lock);
   call->result = result;
   call->returned = true;
   call->end.notify_one();
   return nullptr;
}

// Starts a call on a detached thread of the game's own; null where no thread can be had.
static std::shared_ptr<WatchedCall> StartWatched(int (*run)())
{
   auto call = std::make_shared<WatchedCall>();
   call->run = run;
   auto *handed = new std::shared_ptr<WatchedCall>(call);
   pthread_t thread;
   if (!StartQuietThread(RunWatched, handed, true, &thread)) {
      delete handed;
      return nullptr;
   }
   return call;
}

// Waits for a watched call, at most `timeout_ms` and, where `stop` is given, until it is set;
// whether it returned, with its result in `result`.
static bool AwaitWatched(WatchedCall &call, int timeout_ms, const std::atomic<int> *stop,
                         int *result)
{
   auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
   std::unique_lock<std::mutex> held(call.lock);
   while (!call.returned && !(stop && *stop) && std::chrono::steady_clock::now() < deadline)
      call.end.wait_for(held, std::chrono::milliseconds(STOP_CHECK_MS));
   *result = call.result;
   return call.returned;
}

// Sends the sound server library's own lines to the session's journal, not stderr, unless the
// player asked for them somewhere (PULSE_LOG...): it writes one for every failure of its shared
// memory under a tight `ulimit -v`, where the game plays on silently without a word.
static void QuietSoundServerLibrary()
{
   for (const char *asked : {"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL", "PULSE_LOG_FILE",
                             "PULSE_LOG_LEVEL"})
      if (std::getenv(asked))
         return;
   setenv("PULSE_LOG_JOURNAL", "1", 0);
}

bool InstallSoundWithin(int timeout_ms, const std::atomic<int> *stop)
{
   if (*stop)
      return false;
   QuietSoundServerLibrary();
   installing = StartWatched([] { return install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, ""); });
   int result = -1;
   return installing && AwaitWatched(*installing, timeout_ms, stop, &result) && result == 0;
}

#ifdef RUDEVADUD_ALSA
// ALSA's error handler that says nothing.
static void SayNothing(const char *, int, const char *, int, const char *, ...) {}
#endif

void QuietSoundLibrary()
{
   // The sound calls' threads, and the sound server's threads they start, share the process's one
   // malloc arena: glibc would otherwise reserve 64 MB of address space for each of them, more
   // than a game under a tight `ulimit -v` has. Set before any thread exists (mallopt is not safe
   // beside other threads).
#ifdef M_ARENA_MAX
   mallopt(M_ARENA_MAX, 1);
#endif
#ifdef RUDEVADUD_ALSA
   // The library's ALSA driver, loaded later as a module of its own, calls into this same
   // libasound, whose handler is one for the process.
   snd_lib_error_set_handler(SayNothing);
#endif
}

bool RemoveSoundWithin(int timeout_ms)
{
   int result = -1;
   if (installing && !AwaitWatched(*installing, 0, nullptr, &result))
      return false;
   std::shared_ptr<WatchedCall> removing = StartWatched([] {
      remove_sound();
      return 0;
   });
   return removing && AwaitWatched(*removing, timeout_ms, nullptr, &result);
}
