// SPDX-License-Identifier: MIT
// A private Xvfb for the rig, started with -displayfd, and the rig's connection to it.
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include "process.h"

constexpr double START_WAIT = 60;  // s, how long Xvfb may take to find a free display

XServer::XServer(int width, int height, const std::string &folder)
   : width_(width), height_(height)
{
   // Xvfb picks a free display number itself and writes it to the pipe once it is ready.
   int ready[2];
   if (pipe(ready) != 0)
      throw std::runtime_error("pipe failed");
   fcntl(ready[0], F_SETFD, FD_CLOEXEC);
   std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
   xvfb_ = proc::Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"},
                       {}, "", folder + "/xvfb.log");
   close(ready[1]);
   // A minute at most: where X sockets of servers in other roots are in the shared socket folder,
   // Xvfb tries those display numbers one by one, and each try takes seconds.
   std::string number;
   pollfd p{ready[0], POLLIN, 0};
   char c;
   double end = proc::Now() + START_WAIT;
   while (poll(&p, 1, int(std::fmax(0, end - proc::Now()) * 1000)) > 0 &&
          read(ready[0], &c, 1) == 1 && c != '\n')
      number += c;
   close(ready[0]);
   if (number.empty()) {
      proc::Stop(xvfb_);
      throw std::runtime_error("Xvfb did not start: " + ReadFile(folder + "/xvfb.log.err"));
   }
   display_ = ":" + number;
}

XServer::XServer(const std::string &display, int width, int height)
   : display_(display), width_(width), height_(height)
{
}

// An X error on the rig's connection (a window gone meanwhile, say) is the caller's to see in a
// failed request's result, not a reason to end the tests.
static int NoteError(Display *, XErrorEvent *)
{
   return 0;
}

Display *XServer::Connection()
{
   if (!connection_) {
      XSetErrorHandler(NoteError);
      connection_ = XOpenDisplay(display_.c_str());
      if (!connection_)
         throw std::runtime_error("cannot open the display " + display_);
   }
   return connection_;
}

void XServer::Kill()
{
   if (connection_)
      XCloseDisplay(connection_);
   connection_ = nullptr;
   if (xvfb_ > 0) {
      kill(-xvfb_, SIGKILL);
      waitpid(xvfb_, nullptr, 0);
   }
   xvfb_ = -1;
}

void XServer::Stop()
{
   if (xvfb_ > 0)
      kill(xvfb_, SIGSTOP);
}

void XServer::Continue()
{
   if (xvfb_ > 0)
      kill(xvfb_, SIGCONT);
}

void XServer::Grab()
{
   XGrabServer(Connection());
   XSync(Connection(), False);
}

void XServer::Ungrab()
{
   XUngrabServer(Connection());
   XSync(Connection(), False);
}

XServer::~XServer()
{
   Continue();  // a stopped server takes no signal but SIGKILL meanwhile
   if (connection_)
      XCloseDisplay(connection_);
   proc::Stop(xvfb_);
}
