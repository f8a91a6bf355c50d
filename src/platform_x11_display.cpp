// SPDX-License-Identifier: MIT
// The X11 display: its loss, its kind, the window's class and the full-screen or mode check.
#include "platform.h"

#include <allegro.h>
#include <unistd.h>

#include "platform_x11.h"

#include <X11/Xlibint.h>  // for a connection's own error hook
#undef min  // Xlibint.h's macros, which would hide std::min and std::max
#undef max
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/xf86vmode.h>
#include <xalleg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
   XInitThreads();  // the first Xlib call of the process; the library's own, later, does nothing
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

// Asks the X server whether it is a Wayland compositor's Xwayland. Since Xwayland 23.1 it has an
// extension of its own; before that (Debian 12 has 22.1) only its RandR outputs' names tell.
static bool AskXwayland(Display *display)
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

bool IsXwayland(Display *display)
{
   static const bool xwayland = AskXwayland(display);
   return xwayland;
}

// Whether the library can switch the monitor to exactly the picture's size. It switches through the
// VidMode extension, and only on a local display; a monitor without that mode would show the
// picture unscaled in the middle of a black screen.
static bool LibraryModeSwitches(Display *display, int width, int height)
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
      fills = fills || (modes[i]->hdisplay == width && modes[i]->vdisplay == height);
      if (modes[i]->privsize > 0)
         XFree(modes[i]->c_private);
   }
   XFree(modes);
   return fills;
}

// Whether the screen is of the picture's size already, so that the library's full screen switches
// no mode.
static bool ShowsPlaySize(Display *display, int width, int height)
{
   int screen = DefaultScreen(display);
   return DisplayWidth(display, screen) == width && DisplayHeight(display, screen) == height;
}

XRenderPictFormat *ScalingFormat(Display *display, Visual *visual)
{
   int event, error, major = 0, minor = 0;
   if (!XRenderQueryExtension(display, &event, &error) ||
       !XRenderQueryVersion(display, &major, &minor) || major * 100 + minor < 6)
      return nullptr;
   return XRenderFindVisualFormat(display, visual);
}

// Whether XRender can scale the picture on the screen's visual: the library's window takes it.
static bool Scalable(Display *display)
{
   return ScalingFormat(display, DefaultVisual(display, DefaultScreen(display))) != nullptr;
}

Display *OpenQuietly(const char *name, std::string *refusal)
{
   HoldLibraryLines();
   Display *display = XOpenDisplay(name);
   std::string held = TakeHeldLines(!display);
   if (!display && refusal)
      *refusal = held;
   return display;
}

bool LibraryFullScreenFills(int width, int height)
{
   // The display is asked, not the session's variables: a game shown over ssh -X on a Wayland
   // desktop meets Xwayland all the same, and one in an X session that inherited WAYLAND_DISPLAY
   // has a real X server with its keyboard. It is asked on a connection of its own, opened after
   // the library's (Xvfb of X.Org's server 21.1 answers a new connection 35 ms late after one
   // that used RandR has closed), or on the library's, held meanwhile, where the server has no
   // client slot left. A request refused meanwhile (an output unplugged) means the library's full
   // screen, and so does a check that cannot be made.
   Display *own = OpenQuietly(nullptr);
   Display *display = own ? own : _xwin.display;
   if (!display)
      return true;
   if (!own)
      XLOCK();
   refused = false;
   XExtCodes *hook = HookRefusals(display);
   bool fills = false;
   if (hook && !IsXwayland(display)) {
      bool switches = LibraryModeSwitches(display, width, height);
      fills = ShowsPlaySize(display, width, height) || (switches && !Scalable(display));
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

std::string DisplayProblem()
{
   const char *name = std::getenv("DISPLAY");
   if (!name || !*name)
      return "DISPLAY is not set";
   std::string refusal;
   Display *display = OpenQuietly(nullptr, &refusal);
   if (!display)
      return std::string("cannot open the X display \"") + name + "\"" +
             (refusal.empty() ? "" : ": " + refusal);
   XCloseDisplay(display);
   return "";
}
