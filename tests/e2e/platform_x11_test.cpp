// SPDX-License-Identifier: MIT
// The game's X11 platform code inside a process of its own, on a private Xvfb: what the display
// check does to other connections' errors, and the connections that filling the monitor holds.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform.h"
#include "process.h"
#include "x_server.h"
// After GoogleTest: Xlib's macros (None) would break its headers.
#include <X11/Xlib.h>
#include <allegro.h>
#include <xalleg.h>

// A private Xvfb that DISPLAY names for the test.
class OnXvfb : public ::testing::Test {
protected:
   OnXvfb() : folder_("rudevadud-x11"), x_(1920, 1080, folder_.Path())
   {
      setenv("DISPLAY", x_.Name().c_str(), 1);
   }
   PrivateFolder folder_;  // the server's log
   XServer x_;             // the server
};

static std::atomic<int> errors_heard{0};  // errors that reached the process's handler

// The process's own handler, as the game's is: every error of a connection but the check's
// reaches it.
static int HearError(Display *, XErrorEvent *)
{
   errors_heard++;
   return 0;
}

// While another thread's connection meets errors (as the library's input thread's may), the
// display check runs again and again on this one: every one of those errors still reaches the
// process's handler, none is taken for a refusal of the check's (ThreadSanitizer: no race).
TEST_F(OnXvfb, TheDisplayCheckLeavesEveryOtherConnectionsErrorsToTheProcess)
{
   XInitThreads();
   XSetErrorHandler(HearError);
   constexpr int REFUSED = 300;  // requests refused on the other connection
   std::atomic<bool> done{false};
   std::thread other([&] {
      Display *display = XOpenDisplay(x_.Name().c_str());
      if (display) {
         Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                           0);
         XDestroyWindow(display, gone);
         for (int i = 0; i < REFUSED; i++) {
            XMapWindow(display, gone);
            XSync(display, False);
         }
         XCloseDisplay(display);
      }
      done = true;
   });
   int checks = 0;
   while (!done) {
      EXPECT_FALSE(LibraryFullScreenFills(640, 480)) << "a 1920 x 1080 screen without 640 x 480";
      checks++;
   }
   other.join();
   EXPECT_EQ(errors_heard, REFUSED) << checks << " checks meanwhile";
   EXPECT_GT(checks, 1);
}

// The file descriptors the process has open.
static int OpenFiles()
{
   int count = 0;
   DIR *fds = opendir("/proc/self/fd");
   while (fds && readdir(fds))
      count++;
   if (fds)
      closedir(fds);
   return count;
}

// Filling the monitor opens a connection of its own, which hears the window's size; leaving it
// closes that connection again.
TEST_F(OnXvfb, LeavingTheMonitorClosesTheConnectionThatHearsTheWindowsSize)
{
   ASSERT_EQ(allegro_init(), 0);
   ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, 640, 480, 0, 0), 0) << allegro_error;
   int before = OpenFiles();
   FillMonitor(640, 480);
   EXPECT_EQ(OpenFiles(), before + 1) << "the scaled picture's connection";
   LeaveMonitor();
   EXPECT_EQ(OpenFiles(), before);
   allegro_exit();
}

// A second call of FillMonitor changes nothing: it opens no second connection, and leaving the
// monitor puts the library's own redraw back, not the scaled one, which would draw on nothing.
TEST_F(OnXvfb, FillingTheMonitorTwiceFillsItOnce)
{
   ASSERT_EQ(allegro_init(), 0);
   ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, 640, 480, 0, 0), 0) << allegro_error;
   int before = OpenFiles();
   void (*library_redraw)(int, int, int, int) = _xwin_window_redrawer;
   FillMonitor(640, 480);
   FillMonitor(640, 480);
   EXPECT_EQ(OpenFiles(), before + 1) << "one connection for the window's size";
   LeaveMonitor();
   EXPECT_EQ(OpenFiles(), before);
   EXPECT_TRUE(_xwin_window_redrawer == library_redraw) << "the library's own redraw is back";
   allegro_exit();
}
