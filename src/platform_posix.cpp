// SPDX-License-Identifier: MIT
// The system beside the library on POSIX systems: files opened without blocking, a sound driver
// that is not waited for beyond a bound, and the X display's loss and kind where the library
// draws through X11.
#include "platform.h"

#include <allegro.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

constexpr int STOP_CHECK_MS = 10;  // ms between two looks at a termination request while waiting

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

// The outcome of one sound driver installation, shared by the thread that runs it and the
// start-up that waits for it; whichever lets go last frees it.
struct SoundInstall {
   std::mutex lock;              // guards the two fields below
   std::condition_variable end;  // signalled once the call has returned
   bool returned = false;        // install_sound has returned
   int result = -1;              // what it returned, 0 for a driver had
};

bool InstallSoundWithin(int timeout_ms, const volatile std::sig_atomic_t *stop)
{
   if (*stop)
      return false;
   auto install = std::make_shared<SoundInstall>();
   // The thread, and the sound server's threads it starts, take no signal: a termination
   // request is for the game's own threads, which only note it.
   sigset_t all, before;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, &before);
   bool started = true;  // without a thread the call is not made, and the game plays silently
   try {
      std::thread([install] {
         int result = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, "");
         std::lock_guard<std::mutex> held(install->lock);
         install->result = result;
         install->returned = true;
         install->end.notify_one();
      }).detach();
   } catch (const std::system_error &) {
      started = false;
   }
   pthread_sigmask(SIG_SETMASK, &before, nullptr);
   if (!started)
      return false;
   auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
   std::unique_lock<std::mutex> held(install->lock);
   while (!install->returned && !*stop && std::chrono::steady_clock::now() < deadline)
      install->end.wait_for(held, std::chrono::milliseconds(STOP_CHECK_MS));
   return install->returned && install->result == 0;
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
