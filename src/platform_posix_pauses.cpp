// SPDX-License-Identifier: MIT
// The pauses' way out on POSIX systems: the library's rest() ended early once the game ends.
#include "platform.h"

#include <allegro.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The pauses' way out: set once EndPauses is called, under its lock.
static std::mutex pauses_lock;            // guards pauses_ended
static std::condition_variable pauses_woken;  // signalled when the pauses end
static bool pauses_ended = false;          // every pause returns at once
static TIMER_DRIVER pausing_timer;         // the library's timer driver with its rest replaced
static void (*library_rest)(unsigned int, void (*)()) = nullptr;  // the driver's own rest

// The timer driver's rest: a plain pause waits on the way out, one with a callback is the
// library's own.
static void RestUnlessEnded(unsigned int ms, void (*callback)())
{
   if (callback || !library_rest) {
      if (library_rest)
         library_rest(ms, callback);
      return;
   }
   std::unique_lock<std::mutex> held(pauses_lock);
   pauses_woken.wait_for(held, std::chrono::milliseconds(ms), [] { return pauses_ended; });
}

void LetPausesEnd()
{
   if (!timer_driver || timer_driver == &pausing_timer)
      return;
   pausing_timer = *timer_driver;
   library_rest = timer_driver->rest;
   pausing_timer.rest = RestUnlessEnded;
   timer_driver = &pausing_timer;
}

void EndPauses()
{
   std::lock_guard<std::mutex> held(pauses_lock);
   pauses_ended = true;
   pauses_woken.notify_all();
}
