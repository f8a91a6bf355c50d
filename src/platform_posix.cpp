// SPDX-License-Identifier: MIT
// The system beside the library on POSIX systems: files opened without blocking, a sound driver
// that is not waited for beyond a bound, signals held back and, where the library draws through
// X11, the display's loss and kind, and the game's window filling the monitor with the picture
// scaled.
#include "platform.h"

#include "game.h"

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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/xf86vmode.h>
#include <xalleg.h>

constexpr const char *SCALE_FILTER = FilterNearest;  // how XRender scales the picture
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

static bool refused = false;  // whether the X server refused a request of the display check

// Notes a refused request of the display check, which then answers "the library's full screen".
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

// Whether the library's full screen shows the picture at the monitor's whole size: the screen is
// 640 x 480 already, or the library can switch the monitor to exactly that. It switches through
// the VidMode extension, and only on a local display; a monitor without that mode would show the
// picture unscaled in the middle of a black screen.
static bool LibraryModeFills(Display *display)
{
   int screen = DefaultScreen(display);
   if (DisplayWidth(display, screen) == PLAY_W && DisplayHeight(display, screen) == PLAY_H)
      return true;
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

bool LibraryFullScreenFills()
{
   // The display is asked, not the session's variables: a game shown over ssh -X on a Wayland
   // desktop meets Xwayland all the same, and one in an X session that inherited WAYLAND_DISPLAY
   // has a real X server with its keyboard. Asked on a connection of its own, made after the
   // library's (Xvfb, of X.Org's server 21.1, answers a new connection 35 ms late after one that
   // used RandR has closed), and a request refused meanwhile (an output unplugged) only means
   // "the library's full screen", as ever.
   Display *display = XOpenDisplay(nullptr);
   if (!display)
      return true;  // the library's connection works: full screen is tried as ever
   refused = false;
   XErrorHandler previous = XSetErrorHandler(NoteRefusal);
   bool fills = !IsXwayland(display) && LibraryModeFills(display);
   XSync(display, False);
   XSetErrorHandler(previous);
   XCloseDisplay(display);
   return fills || refused;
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
   int x = 0, y = 0;              // px, the scaled picture's top-left corner in the window
   int w = PLAY_W, h = PLAY_H;    // px, the scaled picture's size
   void (*redraw)(int, int, int, int) = nullptr;  // the library's own redraw, put back at the end
};

static Scaler scaler;

// Takes the sizes that the window manager gave the game's window since the last look, without
// waiting.
static void HearWindowSize()
{
   while (XPending(scaler.watch) > 0) {
      XEvent event;
      XNextEvent(scaler.watch, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == _xwin.wm_window) {
         scaler.width = event.xconfigure.width;
         scaler.height = event.xconfigure.height;
      }
   }
}

// Places the picture in a window of the size last heard: as large as fits, aspect kept, centred.
static void PlacePicture()
{
   scaler.placed_width = scaler.width;
   scaler.placed_height = scaler.height;
   if (scaler.width * PLAY_H <= scaler.height * PLAY_W) {
      scaler.w = scaler.width;
      scaler.h = scaler.width * PLAY_H / PLAY_W;
   } else {
      scaler.h = scaler.height;
      scaler.w = scaler.height * PLAY_W / PLAY_H;
   }
   scaler.x = (scaler.width - scaler.w) / 2;
   scaler.y = (scaler.height - scaler.h) / 2;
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

// Asks the window manager for full screen (EWMH), on the game's managed window, so that the
// compositor itself gives it the keyboard: never an override-redirect window or a grab. Without a
// window manager that offers it (a bare X server), the game sizes its window to the screen.
static void AskFullScreen(Display *display)
{
   // A window that cannot be resized is refused full screen (mutter): the library's fixed size
   // becomes a least size.
   XSizeHints *hints = XAllocSizeHints();
   if (hints) {
      hints->flags = PMinSize;
      hints->min_width = PLAY_W;
      hints->min_height = PLAY_H;
      XSetWMNormalHints(display, _xwin.wm_window, hints);
      XFree(hints);
   }
   Atom state = XInternAtom(display, "_NET_WM_STATE", False);
   Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
   if (Announces(display, XInternAtom(display, "_NET_SUPPORTED", False), full)) {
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
   } else {
      int screen = DefaultScreen(display);
      XMoveResizeWindow(display, _xwin.wm_window, 0, 0, unsigned(DisplayWidth(display, screen)),
                        unsigned(DisplayHeight(display, screen)));
      XSetInputFocus(display, _xwin.wm_window, RevertToPointerRoot, CurrentTime);
   }
}

void FillMonitor()
{
   XLOCK();
   Display *display = _xwin.display;
   int event, error, major = 0, minor = 0;
   XRenderPictFormat *format = nullptr;
   bool usable = display && _xwin.wm_window != None && _xwin.window != None &&
                 XRenderQueryExtension(display, &event, &error) &&
                 XRenderQueryVersion(display, &major, &minor) && major * 100 + minor >= 6 &&
                 (format = XRenderFindVisualFormat(display, _xwin.visual)) != nullptr;
   if (usable)
      scaler.watch = XOpenDisplay(DisplayString(display));
   if (!scaler.watch) {
      XUNLOCK();
      return;
   }
   // The window's sizes are heard on a connection of the game's own: the library's input thread
   // takes every event of its connection and drops those it has no use for.
   XSelectInput(scaler.watch, _xwin.wm_window, StructureNotifyMask);
   XSync(scaler.watch, False);
   scaler.display = display;
   scaler.frame = XCreatePixmap(display, _xwin.window, PLAY_W, PLAY_H,
                                unsigned(_xwin.window_depth));
   scaler.source = XRenderCreatePicture(display, scaler.frame, format, 0, nullptr);
   scaler.target = XRenderCreatePicture(display, _xwin.window, format, 0, nullptr);
   XRenderSetPictureFilter(display, scaler.source, SCALE_FILTER, nullptr, 0);
   scaler.placed_width = 0;  // placed at the first redraw
   scaler.redraw = _xwin_window_redrawer;
   _xwin_window_redrawer = RedrawScaled;
   AskFullScreen(display);
   XFlush(display);
   XUNLOCK();
}

void LeaveMonitor()
{
   XLOCK();
   if (scaler.redraw) {
      _xwin_window_redrawer = scaler.redraw;
      scaler.redraw = nullptr;
      XRenderFreePicture(scaler.display, scaler.target);
      XRenderFreePicture(scaler.display, scaler.source);
      XFreePixmap(scaler.display, scaler.frame);
      XCloseDisplay(scaler.watch);
      scaler = Scaler();
   }
   XUNLOCK();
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

void FillMonitor() {}

void LeaveMonitor() {}

void ReadKeyEvents() {}

void SendFrame() {}

std::string DisplayProblem()
{
   return "";
}

#endif
