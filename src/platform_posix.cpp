// SPDX-License-Identifier: MIT
// The system beside the library on POSIX systems: files opened without blocking, a sound driver
// that is not waited for beyond a bound, a sound library kept quiet, signals held back and, where the library draws through
// X11, the display's loss and kind, and the game's window filling the monitor with the picture
// scaled.
#include "platform.h"

#include "game.h"

#include <allegro.h>
#include <errno.h>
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
#ifdef RUDEVADUD_ALSA
#include <alsa/error.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

constexpr int STOP_CHECK_MS = 10;  // ms between two looks at a termination request while waiting
constexpr std::size_t WATCHED_STACK_BYTES = 512 << 10;  // bytes of stack for a sound call's thread
constexpr std::size_t CRASH_STACK_BYTES = 64 << 10;  // bytes of the stack a crash is reported on
constexpr std::size_t MAX_REQUESTS = 8;  // termination requests the requests' thread can take
constexpr int HANDOVER_WAIT_MS = 200;  // ms for the game's thread to end by a request handed to it

#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // for a connection's own error hook
#undef min  // Xlibint.h's macros, which would hide std::min and std::max
#undef max
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xalleg.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

constexpr const char *SCALE_FILTER = FilterNearest;  // how XRender scales the picture
constexpr int MAP_RETRY_MS = 1000;  // ms the library waits for its window's map before it is redone
constexpr int WM_CHECK_MS = 1000;   // ms between two looks at the window manager after full screen
constexpr int WM_CHECKS = 5;        // looks at the window manager after asking it for full screen
constexpr std::size_t PROBE_BYTES = 4096;  // bytes of the shared memory offered to the X server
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

void HoldSignals(const int *signals, std::size_t count, bool hold)
{
   sigset_t set;
   sigemptyset(&set);
   for (std::size_t i = 0; i < count; i++)
      sigaddset(&set, signals[i]);
   pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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
   // The thread takes no other signal either; a small stack is plenty for it.
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   pthread_attr_t attributes;
   pthread_attr_init(&attributes);
   pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
   pthread_attr_setstacksize(&attributes, WATCHED_STACK_BYTES);
   bool started = pthread_create(&requests.thread, &attributes, TakeRequests, nullptr) == 0;
   pthread_attr_destroy(&attributes);
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   if (!started) {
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

// Writes the crash's line, then lets the signal's default action end the process: the handler
// was reset on entry, so the fault met again on return, or the signal raised here and held until
// then, ends it. Only async-signal-safe calls: the game's and the library's state may be broken.
// The X server gives back the keyboard, the pointer and the window as the connection closes.
static void ReportCrash(int signal)
{
   int saved = errno;
   for (const auto &crash : crashes)
      if (crash.signal == signal) {
         ssize_t written = write(STDERR_FILENO, crash.line, std::strlen(crash.line));
         (void)written;  // nothing is left to do if even stderr is gone
      }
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

// Whether the X server refused a request of the display check. Only the connection the check is
// made on sets it, while the check runs, on the thread that makes it, which alone reads it.
static bool refused = false;

// Notes a refused request of the display check, which then answers "the library's full screen".
// Called for the check's connection only, while it runs: every other connection's errors, and
// that one's after the check, still go to the process's handler.
static int NoteRefusal(Display *, xError *, XExtCodes *, int *result)
{
   refused = true;
   *result = 0;
   return True;  // handled: the process's handler is not called
}

// Hooks NoteRefusal onto this connection's errors alone, as an extension's handler is: the
// process's handler, which Xlib shares between every connection and thread, is left as it is.
// The hook, or null where none could be made; a null handler set on it takes it out again.
static XExtCodes *HookRefusals(Display *display)
{
   XExtCodes *codes = XAddExtension(display);
   if (codes)
      XESetError(display, codes->extension, NoteRefusal);
   return codes;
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

// Whether the library can switch the monitor to exactly 640 x 480. It switches through the
// VidMode extension, and only on a local display; a monitor without that mode would show the
// picture unscaled in the middle of a black screen.
static bool LibraryModeSwitches(Display *display)
{
   int screen = DefaultScreen(display);
   const char *name = XDisplayName(nullptr);
   int event, error, count = 0;
   XF86VidModeModeInfo **modes = nullptr;
   if ((name && name[0] != ':' && std::strncmp(name, "unix:", 5) != 0) ||
       !XF86VidModeQueryExtension(display, &event, &error) ||
       !XF86VidModeGetAllModeLines(display, screen, &count, &modes))
      return false;
   bool fills = false;
   for (int i = 0; i < count; i++) {
      fills = fills || (modes[i]->hdisplay == PLAY_W && modes[i]->vdisplay == PLAY_H);
      if (modes[i]->privsize > 0)
         XFree(modes[i]->c_private);
   }
   XFree(modes);
   return fills;
}

// Whether the screen is 640 x 480 already, so that the library's full screen switches no mode.
static bool ShowsPlaySize(Display *display)
{
   int screen = DefaultScreen(display);
   return DisplayWidth(display, screen) == PLAY_W && DisplayHeight(display, screen) == PLAY_H;
}

// Whether XRender can scale the picture on the screen's visual: the library's window takes it.
static bool Scalable(Display *display)
{
   int event, error, major = 0, minor = 0;
   return XRenderQueryExtension(display, &event, &error) &&
          XRenderQueryVersion(display, &major, &minor) && major * 100 + minor >= 6 &&
          XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
}

bool LibraryFullScreenFills()
{
   // The display is asked, not the session's variables: a game shown over ssh -X on a Wayland
   // desktop meets Xwayland all the same, and one in an X session that inherited WAYLAND_DISPLAY
   // has a real X server with its keyboard. Asked on a connection of its own, made after the
   // library's (Xvfb, of X.Org's server 21.1, answers a new connection 35 ms late after one that
   // used RandR has closed), and a request refused meanwhile (an output unplugged) only means
   // "the library's full screen", as ever.
   // Where the server has no client slot left for it, the check is made on the library's own
   // connection, the library held meanwhile.
   Display *own = XOpenDisplay(nullptr);
   Display *display = own ? own : _xwin.display;
   if (!display)
      return true;  // the library's connection works: full screen is tried as ever
   if (!own)
      XLOCK();
   refused = false;
   XExtCodes *hook = HookRefusals(display);
   bool fills = false;
   if (hook && !IsXwayland(display)) {
      bool switches = LibraryModeSwitches(display);
      fills = ShowsPlaySize(display) || (switches && !Scalable(display));
   }
   XSync(display, False);
   if (own) {
      XCloseDisplay(own);
   } else {
      if (hook)
         XESetError(display, hook->extension, nullptr);
      XUNLOCK();
   }
   return fills || refused || !hook;
}

// The game's picture scaled into its window: the library's 640 x 480 screen image is copied to
// the X server and drawn from there by XRender, scaled to the window's size, aspect kept and
// centred on black. Used under the library's lock only, from whichever thread redraws.
struct Scaler {
   Display *display = nullptr;    // the library's connection, which draws
   Display *watch = nullptr;      // the game's own connection, which hears the window's size
   Pixmap frame = None;           // the X server's copy of the library's screen image
   Picture source = None;         // that copy as XRender's source, with the scaling transform
   Picture target = None;         // the library's drawing window as XRender's destination
   int width = PLAY_W;            // px, the managed window's width, as last heard
   int height = PLAY_H;           // px, the managed window's height, as last heard
   int placed_width = 0;          // px, the window's width that the placement below is for
   int placed_height = 0;         // px, the window's height that the placement below is for
   int left = 0, top = 0;         // px, the managed window's position, as last heard
   bool rootless = false;         // a Wayland compositor's Xwayland: positions tell nothing
   int x = 0, y = 0;              // px, the scaled picture's top-left corner in the window
   int w = PLAY_W, h = PLAY_H;    // px, the scaled picture's size
   void (*redraw)(int, int, int, int) = nullptr;  // the library's own redraw, put back at the end
};

static Scaler scaler;

// Takes a new size of the screen (RandR's, in a ConfigureNotify of the root window). A window that
// filled the old screen with no window manager around it (a bare server's, which the game sized
// itself) is sized to the new one; a window manager does that itself for a full-screen window.
static void FollowScreen(XEvent &event)
{
   int screen = DefaultScreen(scaler.watch);
   bool filled = scaler.left == 0 && scaler.top == 0 &&
                 scaler.width == DisplayWidth(scaler.watch, screen) &&
                 scaler.height == DisplayHeight(scaler.watch, screen);
   XRRUpdateConfiguration(&event);  // the new size, for DisplayWidth and DisplayHeight
   Window root, parent, *children = nullptr;
   unsigned count = 0;
   bool framed = !XQueryTree(scaler.watch, _xwin.wm_window, &root, &parent, &children, &count) ||
                 parent != root;
   if (children)
      XFree(children);
   if (filled && !framed)
      XResizeWindow(scaler.display, _xwin.wm_window, unsigned(event.xconfigure.width),
                    unsigned(event.xconfigure.height));
}

// Asks the server for the game's managed window's size, on the library's connection: where the
// server gave the game no connection of its own to hear it on.
static void AskWindowSize()
{
   Window root;
   int x, y;
   unsigned width, height, border, depth;
   if (XGetGeometry(scaler.display, _xwin.wm_window, &root, &x, &y, &width, &height, &border,
                    &depth)) {
      scaler.width = int(width);
      scaler.height = int(height);
   }
}

// Takes the sizes that the window manager gave the game's window since the last look, without
// waiting. A move, a frame put around the window or a screen of another size may change the part
// of the window that the monitor shows: the picture is then placed anew at the next redraw.
static void HearWindowSize()
{
   if (!scaler.watch) {
      AskWindowSize();
      return;
   }
   Window root = DefaultRootWindow(scaler.watch);
   while (XPending(scaler.watch) > 0) {
      XEvent event;
      XNextEvent(scaler.watch, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == _xwin.wm_window) {
         scaler.width = event.xconfigure.width;
         scaler.height = event.xconfigure.height;
         if (event.xconfigure.x != scaler.left || event.xconfigure.y != scaler.top)
            scaler.placed_width = 0;
         scaler.left = event.xconfigure.x;
         scaler.top = event.xconfigure.y;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == root) {
         FollowScreen(event);
         scaler.placed_width = 0;
      } else if (event.type == ReparentNotify) {
         scaler.placed_width = 0;
      }
   }
}

// Takes the size the window has now, for a window manager that sized it before the game listened
// (a kiosk's, which fills the monitor with every window as it maps): full screen then changes
// nothing, and no size would be heard at all. Called once its sizes are listened for, so that
// none given after is missed.
static void TakeWindowSize()
{
   XWindowAttributes now;
   if (XGetWindowAttributes(scaler.watch, _xwin.wm_window, &now)) {
      scaler.width = now.width;
      scaler.height = now.height;
   }
}

// A rectangle on the screen, or in a window.
struct Area {
   int x = 0, y = 0;  // px, the top-left corner
   int w = 0, h = 0;  // px, the size
};

// Where two rectangles overlap; empty (no width or no height) where they do not.
static Area Overlap(const Area &a, const Area &b)
{
   int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
   int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
   return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

// The monitor that shows the most of a rectangle of the screen: the head that Xinerama tells
// (the X server's own heads, or RandR's monitors through it) with the largest part of it, else
// the whole screen.
static Area MonitorArea(Display *display, const Area &on)
{
   int screen = DefaultScreen(display);
   Area best = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
   int event, error, count = 0;
   XineramaScreenInfo *heads = nullptr;
   if (XineramaQueryExtension(display, &event, &error) && XineramaIsActive(display))
      heads = XineramaQueryScreens(display, &count);
   long most = -1;
   for (int i = 0; heads && i < count; i++) {
      Area head = {heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height};
      Area shown = Overlap(head, on);
      if (long(shown.w) * shown.h > most) {
         most = long(shown.w) * shown.h;
         best = head;
      }
   }
   if (heads)
      XFree(heads);
   return best;
}

// A window of this size where it stands on its screen (its top-left corner in the root's
// coordinates, through any frame around it).
static Area OnScreen(Display *display, Window window, int width, int height)
{
   Window child;
   int x = 0, y = 0;
   XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
   return {x, y, width, height};
}

// The part of the game's window, of the size last heard, that its monitor shows, in the window's
// own coordinates: all of it when full screen; below the title bar and above the screen's edge
// where a window manager without full screen framed it; one head of two that it spans. The whole
// window where no monitor shows any of it, and on a Wayland compositor.
static Area ShownArea()
{
   // A Wayland compositor shows the window where it likes, whatever its X position says (Weston
   // keeps a full-screen window at its old place in X's coordinates), and fits it to a monitor
   // itself: all of it is shown.
   if (scaler.rootless)
      return {0, 0, scaler.width, scaler.height};
   Display *display = scaler.watch ? scaler.watch : scaler.display;  // the library's held
   Area window = OnScreen(display, _xwin.wm_window, scaler.width, scaler.height);
   Area shown = Overlap(window, MonitorArea(display, window));
   if (shown.w == 0 || shown.h == 0)
      return {0, 0, scaler.width, scaler.height};
   return {shown.x - window.x, shown.y - window.y, shown.w, shown.h};
}

// Places the picture in the part of the window, of the size last heard, that the monitor shows:
// as large as fits, aspect kept (to the nearest pixel), centred; at least one pixel each way,
// however small the window.
static void PlacePicture()
{
   scaler.placed_width = scaler.width;
   scaler.placed_height = scaler.height;
   Area shown = ShownArea();
   if (shown.w * PLAY_H <= shown.h * PLAY_W) {
      scaler.w = shown.w;
      scaler.h = std::max(1, (shown.w * PLAY_H * 2 + PLAY_W) / (PLAY_W * 2));
   } else {
      scaler.h = shown.h;
      scaler.w = std::max(1, (shown.h * PLAY_W * 2 + PLAY_H) / (PLAY_H * 2));
   }
   scaler.x = shown.x + (shown.w - scaler.w) / 2;
   scaler.y = shown.y + (shown.h - scaler.h) / 2;
   // XRender maps each pixel of the target back into the source: the transform shrinks.
   XTransform shrink = {{{XDoubleToFixed(double(PLAY_W) / scaler.w), 0, 0},
                         {0, XDoubleToFixed(double(PLAY_H) / scaler.h), 0},
                         {0, 0, XDoubleToFixed(1)}}};
   XRenderSetPictureTransform(scaler.display, scaler.source, &shrink);
   XResizeWindow(scaler.display, _xwin.window, unsigned(scaler.width), unsigned(scaler.height));
   XClearWindow(scaler.display, _xwin.window);
}

// Takes the place of the library's window redraw, which would put the image unscaled at the top
// left. Whatever part it is asked for (a frame's copy, an exposed corner), the whole picture is
// drawn: a frame copies the whole screen anyway.
static void RedrawScaled(int, int, int, int)
{
   if (!_xwin.ximage)
      return;
   HearWindowSize();
   if (scaler.width != scaler.placed_width || scaler.height != scaler.placed_height)
      PlacePicture();
   // A completion event tells the next frame that the X server has taken the image.
   if (_xwin.use_shm)
      XShmPutImage(scaler.display, scaler.frame, _xwin.gc, _xwin.ximage, 0, 0, 0, 0, PLAY_W,
                   PLAY_H, True);
   else
      XPutImage(scaler.display, scaler.frame, _xwin.gc, _xwin.ximage, 0, 0, 0, 0, PLAY_W,
                PLAY_H);
   XRenderComposite(scaler.display, PictOpSrc, scaler.source, None, scaler.target, 0, 0, 0, 0,
                    scaler.x, scaler.y, unsigned(scaler.w), unsigned(scaler.h));
}

// Whether a list of atoms on the root window (what the window manager offers) holds one.
static bool Announces(Display *display, Atom list, Atom wanted)
{
   Atom type;
   int format;
   unsigned long count, left;
   unsigned char *data = nullptr;
   bool found = false;
   if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_ATOM,
                          &type, &format, &count, &left, &data) == Success &&
       data && type == XA_ATOM && format == 32) {
      const Atom *atoms = reinterpret_cast<const Atom *>(data);
      found = std::find(atoms, atoms + count, wanted) != atoms + count;
   }
   if (data)
      XFree(data);
   return found;
}

// The least size the window manager may give the game's window: 640 x 480, or its monitor where
// that is smaller, which full screen then fills rather than overflows.
static Area LeastSize(Display *display)
{
   Area monitor = MonitorArea(display, OnScreen(display, _xwin.wm_window, PLAY_W, PLAY_H));
   return {0, 0, std::min(PLAY_W, monitor.w), std::min(PLAY_H, monitor.h)};
}

// One window property of a window, or None: also where the window is gone, whose error goes to
// the reply and not to the game's error handler. On the library's connection, the library held.
static Window WindowProperty(Display *display, Window of, Atom name)
{
   xcb_connection_t *connection = XGetXCBConnection(display);
   xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, xcb_window_t(of), xcb_atom_t(name), XCB_ATOM_WINDOW, 0, 1);
   xcb_generic_error_t *error = nullptr;
   xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, &error);
   Window found = None;
   if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
       xcb_get_property_value_length(reply) >= 4)
      found = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
   std::free(reply);
   std::free(error);
   return found;
}

// Whether a window manager runs (EWMH): the window the root names as its check window exists and
// names itself. One killed leaves its list of what it offers on the root, and nobody to answer.
static bool WindowManagerLives(Display *display)
{
   Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
   Window named = WindowProperty(display, DefaultRootWindow(display), check);
   return named != None && WindowProperty(display, named, check) == named;
}

// Fills the screen without a window manager: the window sized to the screen and given the focus,
// so that keys reach it wherever the pointer is. Without the scaler the picture stands unscaled
// in the middle.
static void FillScreenBare(Display *display)
{
   int screen = DefaultScreen(display);
   int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
   XMoveResizeWindow(display, _xwin.wm_window, 0, 0, unsigned(width), unsigned(height));
   if (!scaler.redraw)
      XMoveWindow(display, _xwin.window, std::max(0, (width - PLAY_W) / 2),
                  std::max(0, (height - PLAY_H) / 2));
   // Checked, so that a window not viewable yet (BadMatch) is no reason to end the game.
   std::free(xcb_request_check(XGetXCBConnection(display),
                               xcb_set_input_focus_checked(XGetXCBConnection(display),
                                                           XCB_INPUT_FOCUS_POINTER_ROOT,
                                                           xcb_window_t(_xwin.wm_window),
                                                           XCB_CURRENT_TIME)));
   XFlush(display);
}

// A thread of the game's that takes no signal: they are for the game's own thread.
template <class Work>
static std::thread StartQuietThread(Work work)
{
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   std::thread thread;
   try {
      thread = std::thread(work);
   } catch (const std::system_error &) {
      // no thread to be had: the game goes on without what it would do
   }
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   return thread;
}

// A thread that does something every so often until it is told to stop.
struct Watch {
   std::thread thread;           // the thread, not joinable where none runs
   std::mutex lock;              // guards `stop`
   std::condition_variable end;  // signalled when `stop` is set
   bool stop = false;            // the thread is to end
};

static Watch wm_watch;   // looks at the window manager after full screen was asked of it
static Watch map_watch;  // maps the game's window again while the library waits for its map

// Waits the given time on a watch; whether it is to go on (not told to stop meanwhile).
static bool WatchOn(Watch &watch, int ms)
{
   std::unique_lock<std::mutex> held(watch.lock);
   return !watch.end.wait_for(held, std::chrono::milliseconds(ms), [&] { return watch.stop; });
}

// Tells a watch's thread to stop and waits for it.
static void EndWatch(Watch &watch)
{
   {
      std::lock_guard<std::mutex> held(watch.lock);
      watch.stop = true;
      watch.end.notify_all();
   }
   if (watch.thread.joinable())
      watch.thread.join();
   watch.stop = false;
}

// For a few seconds after the full-screen request, looks whether the window manager that was
// asked still runs; one that died before it answered leaves the window unsized and unfocused,
// so the game then fills the screen itself.
static void WatchWindowManager()
{
   wm_watch.thread = StartQuietThread([] {
      for (int i = 0; i < WM_CHECKS && WatchOn(wm_watch, WM_CHECK_MS); i++) {
         XLOCK();
         bool gone = !WindowManagerLives(_xwin.display);
         if (gone)
            FillScreenBare(_xwin.display);
         XUNLOCK();
         if (gone)
            return;
      }
   });
}

// Asks the window manager for full screen (EWMH), on the game's managed window, so that the
// compositor itself gives it the keyboard: never an override-redirect window or a grab. Without a
// running window manager that offers it (a bare X server, one killed), the game fills the screen.
static void AskFullScreen(Display *display)
{
   // A window that cannot be resized is refused full screen (mutter): the library's fixed size
   // becomes a least size.
   XSizeHints *hints = XAllocSizeHints();
   if (hints) {
      Area least = LeastSize(display);
      hints->flags = PMinSize;
      hints->min_width = least.w;
      hints->min_height = least.h;
      XSetWMNormalHints(display, _xwin.wm_window, hints);
      XFree(hints);
   }
   Atom state = XInternAtom(display, "_NET_WM_STATE", False);
   Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
   if (WindowManagerLives(display) &&
       Announces(display, XInternAtom(display, "_NET_SUPPORTED", False), full)) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = _xwin.wm_window;
      event.xclient.message_type = state;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;     // _NET_WM_STATE_ADD
      event.xclient.data.l[1] = long(full);
      event.xclient.data.l[3] = 1;     // asked by an application
      XSendEvent(display, DefaultRootWindow(display), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
      WatchWindowManager();
   } else {
      FillScreenBare(display);
   }
}

// Starts drawing the picture scaled into the window, where XRender serves; whether it does. The
// library held.
static bool StartScaler(Display *display)
{
   int event, error, major = 0, minor = 0;
   XRenderPictFormat *format = nullptr;
   if (!XRenderQueryExtension(display, &event, &error) ||
       !XRenderQueryVersion(display, &major, &minor) || major * 100 + minor < 6 ||
       !(format = XRenderFindVisualFormat(display, _xwin.visual)))
      return false;
   // The window's sizes are heard on a connection of the game's own: the library's input thread
   // takes every event of its connection and drops those it has no use for. Where the server
   // has no client slot left for it, they are asked on the library's at each redraw.
   scaler.watch = XOpenDisplay(DisplayString(display));
   if (scaler.watch) {
      XSelectInput(scaler.watch, _xwin.wm_window, StructureNotifyMask);
      XSelectInput(scaler.watch, DefaultRootWindow(scaler.watch), StructureNotifyMask);
      XSync(scaler.watch, False);
   }
   if (scaler.watch)
      TakeWindowSize();
   scaler.display = display;
   scaler.rootless = IsXwayland(display);
   scaler.frame = XCreatePixmap(display, _xwin.window, PLAY_W, PLAY_H,
                                unsigned(_xwin.window_depth));
   scaler.source = XRenderCreatePicture(display, scaler.frame, format, 0, nullptr);
   scaler.target = XRenderCreatePicture(display, _xwin.window, format, 0, nullptr);
   XRenderSetPictureFilter(display, scaler.source, SCALE_FILTER, nullptr, 0);
   scaler.placed_width = 0;  // placed at the first redraw
   scaler.redraw = _xwin_window_redrawer;
   _xwin_window_redrawer = RedrawScaled;
   return true;
}

void FillMonitor()
{
   XLOCK();
   Display *display = _xwin.display;
   if (display && _xwin.wm_window != None && _xwin.window != None) {
      StartScaler(display);
      AskFullScreen(display);
      XFlush(display);
   }
   XUNLOCK();
}

void LeaveMonitor()
{
   EndWatch(wm_watch);  // before the lock, which it may be waiting for
   XLOCK();
   if (scaler.redraw) {
      _xwin_window_redrawer = scaler.redraw;
      scaler.redraw = nullptr;
      XRenderFreePicture(scaler.display, scaler.target);
      XRenderFreePicture(scaler.display, scaler.source);
      XFreePixmap(scaler.display, scaler.frame);
      if (scaler.watch)
         XCloseDisplay(scaler.watch);
      scaler = Scaler();
   }
   XUNLOCK();
}

// Whether the X server refuses the game's shared memory (MIT-SHM): it runs in another IPC
// namespace than the game, as a container's or a sandbox's that shares only the X socket does.
// Asked on the library's connection, the library held: the refusal goes to the reply, not to
// the game's error handler.
static bool SharedMemoryRefused(Display *display)
{
   xcb_connection_t *connection = XGetXCBConnection(display);
   const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
   if (!shm || !shm->present)
      return false;
   int id = shmget(IPC_PRIVATE, PROBE_BYTES, IPC_CREAT | 0600);
   if (id == -1)
      return false;  // the library's own segment fails the same way, and it draws without
   xcb_shm_seg_t segment = xcb_generate_id(connection);
   xcb_generic_error_t *error =
      xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 1));
   if (!error) {
      xcb_shm_detach(connection, segment);
      xcb_flush(connection);
   }
   shmctl(id, IPC_RMID, nullptr);
   std::free(error);
   return error != nullptr;
}

static std::string hidden_display;  // DISPLAY's value, taken away while the screen opens
static bool display_hidden = false;  // whether DISPLAY is taken away

// Whether the library has given its window the fixed 640 x 480 size hints it sets just before
// it maps the window and waits for the map.
static bool HintedForTheMap(Display *display)
{
   XSizeHints hints{};
   long given = 0;
   return XGetWMNormalHints(display, _xwin.wm_window, &hints, &given) &&
          (hints.flags & PMaxSize) && hints.max_width == PLAY_W && hints.max_height == PLAY_H;
}

// While the library waits for the map of its window, sizes and maps it again every so often: a
// window manager that died holding the requests leaves it unmapped, and the library waiting for
// ever. Only once the library has hinted the window for its map, so that a map of ours never
// comes before the library's own. Xlib is the library's, set up for threads.
static void MapAgainWhileWaited()
{
   while (WatchOn(map_watch, MAP_RETRY_MS)) {
      XWindowAttributes window;
      if (XGetWindowAttributes(_xwin.display, _xwin.wm_window, &window) &&
          window.map_state == IsUnmapped && HintedForTheMap(_xwin.display)) {
         XResizeWindow(_xwin.display, _xwin.wm_window, PLAY_W, PLAY_H);
         XMapWindow(_xwin.display, _xwin.wm_window);
         XFlush(_xwin.display);
      }
   }
}

void GuardScreenOpening(bool window)
{
   if (!_xwin.display)
      return;
   XLOCK();
   bool refused = SharedMemoryRefused(_xwin.display);
   XUNLOCK();
   // The library draws through shared memory only on a display it takes as local by the name
   // DISPLAY gives; without one it draws over the connection.
   const char *name = std::getenv("DISPLAY");
   if (refused && name) {
      hidden_display = name;
      display_hidden = true;
      unsetenv("DISPLAY");
   }
   if (window && _xwin.wm_window != None)
      map_watch.thread = StartQuietThread(MapAgainWhileWaited);
}

void EndScreenGuard()
{
   EndWatch(map_watch);
   if (display_hidden)
      setenv("DISPLAY", hidden_display.c_str(), 1);
   display_hidden = false;
}

static unsigned long frame_request = 0;  // Xlib's number of the last frame's last request

// Whether what the X server has sent so far (a reply, an event, the scaled copy's completion)
// shows that it has handled the last frame's copy, and so has taken its image.
static bool FrameTaken(Display *display)
{
   return long(LastKnownRequestProcessed(display) - frame_request) >= 0;
}

void ReadKeyEvents()
{
   XLOCK();
   Display *display = _xwin.display;
   bool handle = false;
   if (display) {
      // What the X server has sent, read without waiting; the scaled copy's completions only
      // told that it was taken.
      XEventsQueued(display, QueuedAfterReading);
      static const int completion = _xwin.use_shm ? XShmGetEventBase(display) + ShmCompletion : -1;
      XEvent event;
      while (completion >= 0 && XQLength(display) > 0 &&
             XCheckTypedEvent(display, completion, &event)) {
      }
      handle = XQLength(display) > 0 || !FrameTaken(display);
   }
   // The library's own input handler, which its background thread runs every 10 ms, here on the
   // game's thread under the same lock: it waits until the X server has handled everything sent
   // (the last frame's image taken before the next is drawn into it), then turns the events into
   // key[]. Its wait is a round trip, so it runs only where there are events or the image may
   // not be taken yet.
   if (handle)
      _xwin_handle_input();
   XUNLOCK();
}

void SendFrame()
{
   XLOCK();
   if (_xwin.display) {
      XFlush(_xwin.display);
      frame_request = NextRequest(_xwin.display) - 1;
   }
   XUNLOCK();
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

bool LibraryFullScreenFills()
{
   return true;
}

void GuardScreenOpening(bool) {}

void EndScreenGuard() {}

void FillMonitor() {}

void LeaveMonitor() {}

void ReadKeyEvents() {}

void SendFrame() {}

std::string DisplayProblem()
{
   return "";
}

#endif
