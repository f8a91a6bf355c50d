// SPDX-License-Identifier: MIT
// The system beside the library on POSIX systems: files opened without blocking, a sound driver
// that is not waited for beyond a bound, signals held back, and the X display's loss and kind
// where the library draws through X11.
#include "platform.h"

#include <allegro.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

constexpr int STOP_CHECK_MS = 10;  // ms between two looks at a termination request while waiting
constexpr std::size_t WATCHED_STACK_BYTES = 512 << 10;  // bytes of stack for a sound call's thread

#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xalleg.h>
#endif

std::FILE *OpenRegularFile(const char *path, std::size_t *size)
{
   // Looked at by name first, so that a device is never even opened; then opened without
   // waiting and looked at again, in case the name was changed in between.
   struct stat st;
   if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
      return nullptr;
   int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
   if (fd < 0)
      return nullptr;
   int flags = fcntl(fd, F_GETFL);
   std::FILE *file = nullptr;
   if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags != -1 &&
       fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
      file = fdopen(fd, "rb");
   if (!file) {
      close(fd);
      return nullptr;
   }
   *size = std::size_t(st.st_size);
   return file;
}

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

// Starts a call on a detached thread with a small stack, which takes no signal; null where no
// thread can be had. The thread, and the sound server's threads it starts, share the process's
// one malloc arena: glibc would otherwise reserve 64 MB of address space for each of them, more
// than a game under a tight `ulimit -v` has.
static std::shared_ptr<WatchedCall> StartWatched(int (*run)())
{
#ifdef M_ARENA_MAX
   mallopt(M_ARENA_MAX, 1);
#endif
   auto call = std::make_shared<WatchedCall>();
   call->run = run;
   auto *handed = new std::shared_ptr<WatchedCall>(call);
   pthread_attr_t attributes;
   pthread_attr_init(&attributes);
   pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
   pthread_attr_setstacksize(&attributes, WATCHED_STACK_BYTES);
   // A termination request is for the game's own thread, which only notes it.
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   pthread_t thread;
   bool started = pthread_create(&thread, &attributes, RunWatched, handed) == 0;
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   pthread_attr_destroy(&attributes);
   if (!started) {
      delete handed;
      return nullptr;
   }
   return call;
}

// Waits for a watched call, at most `timeout_ms` and, where `stop` is given, until it is set;
// whether it returned, with its result in `result`.
static bool AwaitWatched(WatchedCall &call, int timeout_ms, const volatile std::sig_atomic_t *stop,
                         int *result)
{
   auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
   std::unique_lock<std::mutex> held(call.lock);
   while (!call.returned && !(stop && *stop) && std::chrono::steady_clock::now() < deadline)
      call.end.wait_for(held, std::chrono::milliseconds(STOP_CHECK_MS));
   *result = call.result;
   return call.returned;
}

bool InstallSoundWithin(int timeout_ms, const volatile std::sig_atomic_t *stop)
{
   if (*stop)
      return false;
   installing = StartWatched([] { return install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, ""); });
   int result = -1;
   return installing && AwaitWatched(*installing, timeout_ms, stop, &result) && result == 0;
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

void HoldSignals(const int *signals, std::size_t count, bool hold)
{
   sigset_t set;
   sigemptyset(&set);
   for (std::size_t i = 0; i < count; i++)
      sigaddset(&set, signals[i]);
   pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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

#ifdef ALLEGRO_WITH_XWINDOWS

// Writes one line on stderr and ends the process at once. Xlib calls the handlers on whichever
// thread met the fault, the library's input thread as often as the game's; the library's exit
// handlers would shut it down under the other thread's feet, so none of them run.
[[noreturn]] static void EndAtOnce(const char *line)
{
   char text[320];
   int length = std::snprintf(text, sizeof text, "rudevadud: %s\n", line);
   if (length > 0) {
      ssize_t written = write(STDERR_FILENO, text, std::min(std::size_t(length), sizeof text - 1));
      (void)written;  // nothing is left to do if even stderr is gone
   }
   _exit(1);
}

// The connection to the X server broke (the server ended or was killed).
static int DisplayLost(Display *)
{
   EndAtOnce("lost the connection to the X display");
}

// The X server refused a request: the game's window was destroyed by another client, say.
static int DisplayRefused(Display *display, XErrorEvent *event)
{
   char text[160] = "";
   XGetErrorText(display, event->error_code, text, sizeof text);
   char line[256];
   std::snprintf(line, sizeof line, "the X display refused a request of the game: %s", text);
   EndAtOnce(line);
}

void NameWindowClass()
{
   xwin_set_window_name("rudevadud", "Rudevadud");
}

void WatchDisplay()
{
   XSetIOErrorHandler(DisplayLost);
   XSetErrorHandler(DisplayRefused);
}

static bool refused = false;  // whether the X server refused a request of the Xwayland check

// Notes a refused request of the Xwayland check, which then answers "not Xwayland".
static int NoteRefusal(Display *, XErrorEvent *)
{
   refused = true;
   return 0;
}

// Whether the display is a Wayland compositor's Xwayland. Since Xwayland 23.1 it has an extension
// of its own; before that (Debian 12 has 22.1) only its RandR outputs' names tell: "XWAYLAND0"...
static bool IsXwayland(Display *display)
{
   int opcode, event, error, major, minor;
   if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error))
      return true;
   if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
       major * 100 + minor < 103)
      return false;
   XRRScreenResources *outputs = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
   bool named = false;
   for (int i = 0; outputs && i < outputs->noutput && !named; i++) {
      XRROutputInfo *output = XRRGetOutputInfo(display, outputs, outputs->outputs[i]);
      named = output && std::strncmp(output->name, "XWAYLAND", 8) == 0;
      if (output)
         XRRFreeOutputInfo(output);
   }
   if (outputs)
      XRRFreeScreenResources(outputs);
   return named;
}

bool FullScreenHasKeyboard()
{
   // The display is asked, not the session's variables: a game shown over ssh -X on a Wayland
   // desktop meets Xwayland all the same, and one in an X session that inherited WAYLAND_DISPLAY
   // has a real X server with its keyboard. Asked on a connection of its own, made after the
   // library's (Xvfb, of X.Org's server 21.1, answers a new connection 35 ms late after one that
   // used RandR has closed), and a request refused meanwhile (an output unplugged) only means
   // "full screen".
   Display *display = XOpenDisplay(nullptr);
   if (!display)
      return true;  // the library's connection works: full screen is tried as ever
   refused = false;
   XErrorHandler previous = XSetErrorHandler(NoteRefusal);
   bool xwayland = IsXwayland(display);
   XSync(display, False);
   XSetErrorHandler(previous);
   XCloseDisplay(display);
   return !xwayland || refused;
}

std::string DisplayProblem()
{
   const char *name = std::getenv("DISPLAY");
   if (!name || !*name)
      return "DISPLAY is not set";
   Display *display = XOpenDisplay(nullptr);
   if (!display)
      return std::string("cannot open the X display \"") + name + "\"";
   XCloseDisplay(display);
   return "";
}

#else

void NameWindowClass() {}

void WatchDisplay() {}

bool FullScreenHasKeyboard()
{
   return true;
}

std::string DisplayProblem()
{
   return "";
}

#endif
