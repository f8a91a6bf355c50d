// SPDX-License-Identifier: MIT
// The rig's X server: a private Xvfb, or a display that is already there, and one connection to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

// Starts an X server that picks a free display number itself, through tools/rig.sh serve (which
// adds -displayfd to its arguments and waits for it), its output in `log` and `log`.err; the id
// of the starter (the leader of the group it shares with the server, which it waits for and
// passes a termination request on to) and ":N". Throws where it has not started within a minute.
std::pair<pid_t, std::string> StartServer(std::vector<std::string> argv,
                                          const std::vector<std::string> &env,
                                          const std::string &log);

// How the rig's own X server is made: one Xvfb screen by default.
struct ServerSetup {
   int depth = 24;          // bits a pixel of the screen: 8 makes it PseudoColor
   int heads = 1;           // monitors side by side, each of the given size: more than one is an
                            // Xephyr with Xinerama, shown in an Xvfb
   bool resizable = false;  // the screen's size changes through RandR: an Xephyr in an Xvfb
   bool render = true;      // the X server has the RENDER extension, which scales the picture
};

class XServer {
public:
   // A private Xvfb of this size (for each head), its log in the folder; ready when the
   // constructor returns.
   XServer(int width, int height, const std::string &folder, const ServerSetup &setup = {});
   // A display that is already there (a desktop's), of this size: nothing started or ended.
   XServer(const std::string &display, int width, int height);
   ~XServer();
   XServer(const XServer &) = delete;
   XServer &operator=(const XServer &) = delete;

   const std::string &Name() const { return display_; }  // ":N"
   int Width() const { return width_; }
   int Height() const { return height_; }
   // The rig's one connection, opened on first use; throws where the display cannot be opened.
   _XDisplay *Connection();
   // The server dies at once, as when it crashes; the connection is closed first.
   void Kill();
   // The private server (with its starter) stops answering (SIGSTOP), as a wedged server does,
   // and goes on again.
   void Stop();
   void Continue();
   // The rig's connection grabs the server, as a client does for a moment (a screenshot tool, a
   // window manager moving a window): no other client is served until it is let go.
   void Grab();
   void Ungrab();

private:
   std::string display_;         // ":N"
   int width_ = 0, height_ = 0;  // px, size of the screen
   pid_t xvfb_ = -1;             // the starter of the private Xvfb (its group's leader), or -1
   pid_t xephyr_ = -1;           // the same for the private Xephyr shown in that Xvfb, or -1
   _XDisplay *connection_ = nullptr;  // the rig's connection, or null before its first use
};
