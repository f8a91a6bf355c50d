// SPDX-License-Identifier: MIT
// Signals on POSIX systems: termination requests, crash reports, core files, the thread check.
#include "platform.h"

#include "platform_posix.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

constexpr std::size_t QUIET_STACK_BYTES = 512 << 10;  // bytes of stack for a thread of the game's
constexpr std::size_t CRASH_STACK_BYTES = 64 << 10;  // bytes of the stack a crash is reported on
constexpr std::size_t MAX_REQUESTS = 8;  // termination requests the requests' thread can take
constexpr int HANDOVER_WAIT_MS = 200;  // ms for the game's thread to end by a request handed to it

void HoldSignals(const int *signals, std::size_t count, bool hold)
{
   sigset_t set;
   sigemptyset(&set);
   for (std::size_t i = 0; i < count; i++)
      sigaddset(&set, signals[i]);
   pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

bool StartQuietThread(void *(*run)(void *), void *argument, bool detached, pthread_t *thread)
{
   pthread_attr_t attributes;
   pthread_attr_init(&attributes);
   pthread_attr_setdetachstate(&attributes,
                               detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
   pthread_attr_setstacksize(&attributes, QUIET_STACK_BYTES);
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   bool started = pthread_create(thread, &attributes, run, argument) == 0;
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   pthread_attr_destroy(&attributes);
   return started;
}

// A thread that returns at once, to see whether one can be started.
static void *ReturnAtOnce(void *)
{
   return nullptr;
}

std::string ThreadProblem()
{
   pthread_t thread;
   int error = pthread_create(&thread, nullptr, ReturnAtOnce, nullptr);
   if (error == 0) {
      pthread_join(thread, nullptr);
      return "";
   }
   std::string reason = std::string("out of memory: cannot start a thread (") + std::strerror(error);
   struct rlimit limit;
   if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      reason += ", within an address space limit of " + std::to_string(limit.rlim_cur >> 20) + " MB";
   return reason + ")";
}

void NoCoreDump()
{
   struct rlimit none = {0, 0};
   setrlimit(RLIMIT_CORE, &none);
#ifdef PR_SET_DUMPABLE
   // Also where the kernel hands cores to a program (core_pattern "|..."), which ignores the limit.
   prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// The termination requests taken on a thread of their own, and whom they are handed to.
struct Requests {
   int signals[MAX_REQUESTS] = {};      // the requests given, ignored ones included
   bool ignored[MAX_REQUESTS] = {};     // which of them were set to be ignored at the start
   std::size_t count = 0;               // how many were given
   sigset_t waited;                     // those waited for: the ones not ignored
   void (*on_request)(int) = nullptr;   // called with each request, on the requests' thread
   int bound_ms = 0;                    // ms after the first request before it is handed again
   pthread_t thread;                    // the requests' thread
   pthread_t game;                      // the thread that handed them: the game's own
};
static Requests requests;  // set before the requests' thread starts, only read after

// A request handed to the game's thread to end by, and how; set before that thread is signalled.
static volatile std::sig_atomic_t handed = 0;
static void (*volatile hand_end)(int) = nullptr;

// On the game's own thread, from the signal that hands a request over: ends by it.
static void EndHanded(int)
{
   if (hand_end && handed)
      hand_end(handed);
}

// The signal that hands a request over to the game's thread: one the library and the game have
// no other use for.
static int HandoverSignal()
{
   return SIGRTMIN;
}

void EndOnGameThread(int signal, void (*end)(int))
{
   if (requests.count > 0 && !pthread_equal(pthread_self(), requests.game)) {
      hand_end = end;
      handed = signal;
      if (pthread_kill(requests.game, HandoverSignal()) == 0)
         std::this_thread::sleep_for(std::chrono::milliseconds(HANDOVER_WAIT_MS));
   }
   end(signal);
   std::_Exit(128 + signal);  // `end` does not return; only where it did all the same
}

// Sends a request that reached a thread letting it through on to the requests' thread.
static void SendOnRequest(int signal)
{
   int saved = errno;
   pthread_kill(requests.thread, signal);
   errno = saved;
}

// Sets the handling of one request: ignored as it was, else sent on to the requests' thread.
static void HandleRequest(std::size_t i)
{
   struct sigaction action = {};
   action.sa_handler = requests.ignored[i] ? SIG_IGN : SendOnRequest;
   sigfillset(&action.sa_mask);
   action.sa_flags = SA_RESTART;
   sigaction(requests.signals[i], &action, nullptr);
}

// Waits for the requests and hands them on; after the first, hands it again at its bound.
static void *TakeRequests(void *)
{
   int first = 0;
   auto bound = std::chrono::steady_clock::now();
   for (;;) {
      int signal;
      if (!first) {
         signal = sigwaitinfo(&requests.waited, nullptr);
      } else {
         auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
             bound - std::chrono::steady_clock::now());
         struct timespec wait = {0, 0};
         if (left.count() > 0) {
            wait.tv_sec = time_t(left.count() / 1000000000);
            wait.tv_nsec = long(left.count() % 1000000000);
         }
         signal = sigtimedwait(&requests.waited, nullptr, &wait);
         if (signal < 0 && errno == EAGAIN)
            signal = first;
      }
      if (signal <= 0)
         continue;  // interrupted
      if (!first) {
         first = signal;
         bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(requests.bound_ms);
      }
      requests.on_request(signal);
   }
   return nullptr;
}

void HandRequests(const int *signals, std::size_t count, void (*on_request)(int), int bound_ms)
{
   count = std::min(count, MAX_REQUESTS);
   sigset_t held;
   sigemptyset(&held);
   sigemptyset(&requests.waited);
   for (std::size_t i = 0; i < count; i++) {
      struct sigaction was = {};
      sigaction(signals[i], nullptr, &was);
      requests.signals[i] = signals[i];
      requests.ignored[i] = was.sa_handler == SIG_IGN;
      sigaddset(&held, signals[i]);
      if (!requests.ignored[i])
         sigaddset(&requests.waited, signals[i]);
   }
   requests.count = count;
   requests.on_request = on_request;
   requests.bound_ms = bound_ms;
   requests.game = pthread_self();
   // The hand-over's handler: its signal is sent to the game's thread alone.
   struct sigaction handover = {};
   handover.sa_handler = EndHanded;
   sigfillset(&handover.sa_mask);
   sigaction(HandoverSignal(), &handover, nullptr);
   pthread_sigmask(SIG_BLOCK, &held, nullptr);
   if (!StartQuietThread(TakeRequests, nullptr, true, &requests.thread)) {
      // No thread to be had: the requests are handled on the game's own thread, by the handler.
      for (std::size_t i = 0; i < count; i++)
         if (!requests.ignored[i])
            std::signal(signals[i], on_request);
      pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
      requests.count = 0;
      return;
   }
   TakeBackRequests();
}

void TakeBackRequests()
{
   for (std::size_t i = 0; i < requests.count; i++)
      HandleRequest(i);
}

// The crashes reported, and their names for the one line.
static const struct {
   int signal;        // the fault's signal
   const char *line;  // the line written for it
} crashes[] = {
   {SIGSEGV, "rudevadud: crashed: segmentation fault (SIGSEGV)\n"},
   {SIGBUS, "rudevadud: crashed: bus error (SIGBUS)\n"},
   {SIGFPE, "rudevadud: crashed: arithmetic exception (SIGFPE)\n"},
   {SIGILL, "rudevadud: crashed: illegal instruction (SIGILL)\n"},
   {SIGABRT, "rudevadud: crashed: aborted (SIGABRT)\n"},
};

// The fault held back behind an abort, or 0: the library's own handler, in the moments of its
// start before the game's is back, raises the fault it met (held while it runs) and aborts.
static int FaultBehindAbort()
{
   sigset_t pending;
   if (sigpending(&pending) != 0)
      return 0;
   for (const auto &crash : crashes)
      if (crash.signal != SIGABRT && sigismember(&pending, crash.signal) == 1)
         return crash.signal;
   return 0;
}

// Writes the crash's line, then lets the signal's default action end the process: the default
// is set here (the library's start puts this handler back in with signal(), which keeps it), so
// the fault met again on return, or the signal raised here and held until then, ends it; a fault
// held behind an abort is let through at once. Only async-signal-safe calls: the game's and the
// library's state may be broken. The X server gives back the keyboard, the pointer and the
// window as the connection closes.
static void ReportCrash(int signal)
{
   int saved = errno;
   if (HeldStderr() >= 0)
      dup2(HeldStderr(), STDERR_FILENO);
   int fault = signal == SIGABRT ? FaultBehindAbort() : 0;
   if (fault)
      signal = fault;
   struct sigaction by_default = {};
   by_default.sa_handler = SIG_DFL;
   sigemptyset(&by_default.sa_mask);
   sigaction(signal, &by_default, nullptr);
   for (const auto &crash : crashes)
      if (crash.signal == signal) {
         ssize_t written = write(STDERR_FILENO, crash.line, std::strlen(crash.line));
         (void)written;  // nothing is left to do if even stderr is gone
      }
   sigset_t only;
   sigemptyset(&only);
   sigaddset(&only, signal);
   if (fault)
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
   else
      raise(signal);
   errno = saved;
}

void ReportCrashes()
{
   // A stack of its own for the game's thread, so that a stack overflow is reported too.
   static char crash_stack[CRASH_STACK_BYTES];
   stack_t stack = {};
   stack.ss_sp = crash_stack;
   stack.ss_size = sizeof crash_stack;
   sigaltstack(&stack, nullptr);
   for (const auto &crash : crashes) {
      struct sigaction action = {};
      action.sa_handler = ReportCrash;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_ONSTACK;
      sigaction(crash.signal, &action, nullptr);
   }
}
