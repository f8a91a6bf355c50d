// SPDX-License-Identifier: MIT
// A private Xvfb for the rig, started by tools/rig.sh serve, and the rig's connection to it.
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "process.h"

// tools/rig.sh serve gives the server its minute and then answers or ends, which closes the pipe:
// one that has done neither in twice that has hung.
constexpr double STARTER_HANG = 120;  // s, for the starter to say the display or end

std::pair<pid_t, std::string> StartServer(std::vector<std::string> argv,
                                          const std::vector<std::string> &env,
                                          const std::string &log)
{
   int ready[2];
   if (pipe(ready) != 0)
      throw std::runtime_error("pipe failed");
   fcntl(ready[0], F_SETFD, FD_CLOEXEC);
   std::string program = argv[0];
   argv.insert(argv.begin(),
               {RUDEVADUD_SOURCE_DIR "/tools/rig.sh", "serve", std::to_string(ready[1])});
   pid_t pid = -1;
   try {
      pid = proc::Spawn(argv, env, "", log);
   } catch (...) {
      close(ready[0]);
      close(ready[1]);
      throw;
   }
   close(ready[1]);
   std::string display;
   pollfd p{ready[0], POLLIN, 0};
   char c;
   double end = proc::Now() + STARTER_HANG;
   while (poll(&p, 1, int(std::fmax(0, end - proc::Now()) * 1000)) > 0 &&
          read(ready[0], &c, 1) == 1 && c != '\n')
      display += c;
   close(ready[0]);
   if (display.empty()) {
      proc::Stop(pid);
      throw std::runtime_error(program + " did not start: " + ReadFile(log + ".err"));
   }
   return {pid, display};
}

XServer::XServer(int width, int height, const std::string &folder, const ServerSetup &setup)
   : width_(width * setup.heads), height_(height)
{
   std::string size = std::to_string(width) + "x" + std::to_string(height);
   std::string whole = std::to_string(width_) + "x" + std::to_string(height_);
   std::vector<std::string> argv{"Xvfb", "-screen", "0", whole + "x" + std::to_string(setup.depth),
                                 "-nolisten", "tcp", "-noreset"};
   if (!setup.render)
      argv.insert(argv.end(), {"-extension", "RENDER"});
   std::pair<pid_t, std::string> xvfb = StartServer(argv, {}, folder + "/xvfb.log");
   xvfb_ = xvfb.first;
   display_ = xvfb.second;
   if (setup.heads == 1 && !setup.resizable)
      return;
   std::vector<std::string> xephyr{"Xephyr"};
   for (int i = 0; i < setup.heads; i++)
      xephyr.insert(xephyr.end(), {"-screen", size});
   if (setup.heads > 1)
      xephyr.push_back("+xinerama");
   if (setup.resizable)
      xephyr.push_back("-resizeable");
   xephyr.insert(xephyr.end(), {"-nolisten", "tcp", "-noreset"});
   try {
      std::pair<pid_t, std::string> nested =
         StartServer(xephyr, {"DISPLAY=" + display_}, folder + "/xephyr.log");
      xephyr_ = nested.first;
      display_ = nested.second;
   } catch (...) {
      proc::Stop(xvfb_);
      throw;
   }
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
   for (pid_t *server : {&xephyr_, &xvfb_}) {
      if (*server > 0) {
         kill(-*server, SIGKILL);
         waitpid(*server, nullptr, 0);
      }
      *server = -1;
   }
}

void XServer::Stop()
{
   if (xvfb_ > 0)
      kill(-xvfb_, SIGSTOP);
}

void XServer::Continue()
{
   if (xvfb_ > 0)
      kill(-xvfb_, SIGCONT);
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
   proc::Stop(xephyr_);
   proc::Stop(xvfb_);
}
