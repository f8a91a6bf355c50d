// SPDX-License-Identifier: MIT
// The game on X servers where filling the monitor meets trouble (a window manager gone or dying,
// no XRender, no client slot to spare, shared memory refused), and on X.Org, whose video mode
// no end of the game may leave changed.
#include <gtest/gtest.h>
// After gtest, whose names X11's macros (None) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/xf86vmode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "checks.h"
#include "rig.h"

constexpr double SHOWN_WITHIN = 20;  // s: a picture not shown by then is a hang, however busy
constexpr double WM_WAIT = 10;       // s, how long the window manager may take to be ready
constexpr int WM_LIFE = 60;          // s, after which a window manager left behind dies anyway
constexpr int SPARE_CLIENTS = 64;    // the X server's client table in the case that fills it

// An X server of the test's own, started with -displayfd (Xvfb or X.Org, with their arguments),
// for a rig on its display; ended by its id at the end.
class Server {
public:
   Server(std::vector<std::string> argv, const std::string &folder)
   {
      argv.insert(argv.begin() + 1, {"-nolisten", "tcp", "-noreset"});
      std::tie(pid_, name_) = StartServer(argv, {}, folder + "/server.log");
   }
   ~Server() { proc::Stop(pid_); }
   Server(const Server &) = delete;
   Server &operator=(const Server &) = delete;
   const std::string &Name() const { return name_; }

private:
   pid_t pid_ = -1;    // the server's process (the leader of its group)
   std::string name_;  // ":N"
};

// A connection of the test's own, closed at the end.
struct Connection {
   explicit Connection(const std::string &name) : display(XOpenDisplay(name.c_str()))
   {
      if (!display)
         throw std::runtime_error("cannot open the display " + name);
   }
   ~Connection() { XCloseDisplay(display); }
   Connection(const Connection &) = delete;
   Connection &operator=(const Connection &) = delete;
   Display *display;  // the connection
};

// The class of the window that has the keyboard focus, or "" for none or the pointer's window.
static std::string FocusedClass(Display *display)
{
   Window focus = None;
   int revert;
   XGetInputFocus(display, &focus, &revert);
   XClassHint hint{};
   std::string name;
   if (focus != None && focus != PointerRoot && XGetClassHint(display, focus, &hint)) {
      name = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
   }
   return name;
}

// The moment a window manager dies at.
enum class Death {
   Never,              // no window manager at all
   BeforeTheGame,      // killed before the game starts: its list of what it offers stays behind
   HoldingTheMap,      // at the game's first request (its size, then its map): neither done
   HoldingFullScreen,  // as the game asks for full screen, having mapped its window
};

// A window manager of EWMH's kind (full screen offered, its check window naming itself), forked,
// that maps the windows asked and honours their sizes, until it dies as `death` says; it is
// ready (or dead, for BeforeTheGame) when this returns. Its process id.
static pid_t DyingWindowManager(const std::string &name, Death death)
{
   int ready[2];
   if (pipe(ready) != 0)
      throw std::runtime_error("pipe failed");
   pid_t pid = fork();
   if (pid == 0) {
      close(ready[0]);
      alarm(WM_LIFE);
      Display *d = XOpenDisplay(name.c_str());
      if (!d)
         _exit(2);
      Window root = DefaultRootWindow(d);
      XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
      Window check = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
      Atom check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
      Atom state = XInternAtom(d, "_NET_WM_STATE", False);
      Atom offered[] = {state, XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
      for (Window on : {root, check})
         XChangeProperty(d, on, check_atom, XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<unsigned char *>(&check), 1);
      XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<unsigned char *>(offered), 2);
      XSync(d, False);
      ssize_t told = write(ready[1], "1", 1);
      if (told != 1 || death == Death::BeforeTheGame)
         _exit(0);
      for (;;) {
         XEvent e;
         XNextEvent(d, &e);
         if (death == Death::HoldingTheMap && (e.type == MapRequest || e.type == ConfigureRequest))
            _exit(0);
         if (e.type == MapRequest) {
            XMapWindow(d, e.xmaprequest.window);
         } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent &r = e.xconfigurerequest;
            XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above,
                                   r.detail};
            XConfigureWindow(d, r.window, unsigned(r.value_mask), &changes);
         } else if (e.type == ClientMessage && e.xclient.message_type == state) {
            _exit(0);
         }
         XSync(d, False);
      }
   }
   close(ready[1]);
   pollfd p{ready[0], POLLIN, 0};
   char c = 0;
   bool up = poll(&p, 1, int(WM_WAIT * 1000)) > 0 && read(ready[0], &c, 1) == 1;
   close(ready[0]);
   if (death == Death::BeforeTheGame || !up) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      if (!up)
         throw std::runtime_error("the window manager did not start");
      return -1;
   }
   return pid;
}

// Ends a forked window manager that may have died already.
static void EndWindowManager(pid_t pid)
{
   if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
   }
}

// Takes every client slot of the X server but `spare` with connections of the test's own, which
// the caller closes.
static void FillClientTable(const std::string &name, std::size_t spare,
                            std::vector<Display *> *filler)
{
   while (filler->size() < 2 * SPARE_CLIENTS) {
      Display *d = XOpenDisplay(name.c_str());
      if (!d)
         break;
      filler->push_back(d);
   }
   ASSERT_GT(filler->size(), spare);
   for (; spare > 0; spare--) {
      XCloseDisplay(filler->back());
      filler->pop_back();
   }
}

// A screen that the game must fill with its own window, and what stands in its way.
struct Trouble {
   const char *name;                 // what it is
   int w, h;                         // px, the screen
   std::vector<std::string> server;  // more arguments for Xvfb
   Death death;                      // the window manager and when it dies
   bool full_table;                  // all client slots but one taken before the game starts
   bool private_ipc;                 // the game in an IPC namespace of its own
   bool scaled;                      // the picture scaled to fill the screen, else unscaled
};

// Named in the test's report by what it is.
static void PrintTo(const Trouble &t, std::ostream *out)
{
   *out << t.name;
}

class AScreenWithTrouble : public ::testing::TestWithParam<Trouble> {};

// Whatever stands in the way, the game fills the screen (its window sized to it), shows the
// picture there, has the keyboard without the pointer's help, plays and ends by Escape with 0.
TEST_P(AScreenWithTrouble, StillGetsTheGameFilledFocusedAndPlaying)
{
   const Trouble &t = GetParam();
   // An IPC namespace is root's to make, or a user namespace's where the system allows them.
   std::vector<std::string> private_ipc{"unshare", "--ipc"};
   if (geteuid() != 0)
      private_ipc.insert(private_ipc.begin() + 1, "--map-root-user");
   std::string probe;
   for (const std::string &word : private_ipc)
      probe += word + " ";
   if (t.private_ipc && std::system((probe + "true >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "no IPC namespace can be had here: " << probe;
   PrivateFolder folder("rudevadud-trouble");
   // No GLX, which the game does not use: its software renderer's start takes seconds when busy.
   std::vector<std::string> argv{"Xvfb", "-extension", "GLX", "-screen", "0",
                                 std::to_string(t.w) + "x" + std::to_string(t.h) + "x24"};
   argv.insert(argv.end(), t.server.begin(), t.server.end());
   Server x(argv, folder.Path());
   pid_t wm = t.death == Death::Never ? -1 : DyingWindowManager(x.Name(), t.death);
   Rig rig(x.Name(), t.w, t.h);
   Connection own(x.Name());
   rig.Screen();  // the rig's connection opened before the table fills
   std::vector<Display *> filler;
   if (t.full_table) {
      ASSERT_NO_FATAL_FAILURE(FillClientTable(x.Name(), 1, &filler));
   }
   GameSetup setup;
   if (t.private_ipc)
      setup.wrapper = private_ipc;
   rig.StartGame(setup);
   bool full = t.w != 640 || t.h != 480;
   Placement at = t.scaled ? Filling(t.w, t.h)
                           : Placement{(t.w - 640) / 2, (t.h - 480) / 2, 640, 480};
   bool shown = false;
   rig.WaitScreen(
      [&](const Shot &s) { return LitOutside(s, at) == 0 && ShowsTitle(Unscaled(s, at)); },
      SHOWN_WITHIN, &shown);
   for (Display *d : filler)
      XCloseDisplay(d);
   EndWindowManager(wm);
   ASSERT_TRUE(shown) << rig.GameOutput();
   if (full) {
      std::string geometry = rig.WindowInfo("--class", "^Rudevadud$", "getwindowgeometry --shell");
      EXPECT_NE(geometry.find("WIDTH=" + std::to_string(t.w) + "\nHEIGHT=" +
                              std::to_string(t.h) + "\n"),
                std::string::npos)
         << geometry;
      EXPECT_EQ(FocusedClass(own.display), "Rudevadud");
   } else {
      EXPECT_FALSE(rig.KeyboardFree()) << "the library's full screen holds the keyboard";
   }
   rig.HoldUntil(
      "Return",
      [&](const Shot &s) {
         return Picture::Play(0, 10).Differences(Unscaled(s, at)) == 0;
      },
      SHOWN_WITHIN, &shown);
   EXPECT_TRUE(shown) << "Enter did not start a match";
   int status = QuitWithEscape(rig, 5);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
   EXPECT_EQ(rig.GameOutput(), "") << "the game falls back without a word, the libraries too";
}

INSTANTIATE_TEST_SUITE_P(
   Fallbacks, AScreenWithTrouble,
   ::testing::Values(
      Trouble{"AWindowManagerKilledBeforeTheGame", 1280, 720, {}, Death::BeforeTheGame, false,
              false, true},
      Trouble{"AWindowManagerDyingWithTheSizeAndMapRequests", 1280, 720, {},
              Death::HoldingTheMap, false, false, true},
      Trouble{"AWindowManagerDyingWithTheFullScreenRequest", 1280, 720, {},
              Death::HoldingFullScreen, false, false, true},
      Trouble{"NoRender", 1280, 720, {"-extension", "RENDER"}, Death::Never, false, false, false},
      Trouble{"OneFreeClientSlot", 1280, 720, {"-maxclients", std::to_string(SPARE_CLIENTS)},
              Death::Never, true, false, true},
      Trouble{"SharedMemoryRefusedScaled", 1280, 720, {}, Death::Never, false, true, true},
      Trouble{"SharedMemoryRefusedInTheLibrarysFullScreen", 640, 480, {}, Death::Never, false,
              true, false}),
   [](const ::testing::TestParamInfo<Trouble> &info) { return info.param.name; });

// With no client slot left the game cannot start: it says so in one line that gives the server's
// reason, and exits with 1. The reason is not written again by the X libraries (libxcb writes
// it on stderr for every connection refused).
TEST(Fallbacks, AFullClientTableIsSaidInOneLineWithTheServersReason)
{
   PrivateFolder folder("rudevadud-full-table");
   Server x({"Xvfb", "-extension", "GLX", "-maxclients", std::to_string(SPARE_CLIENTS)},
            folder.Path());
   Rig rig(x.Name(), 640, 480);
   std::vector<Display *> filler;
   ASSERT_NO_FATAL_FAILURE(FillClientTable(x.Name(), 0, &filler));
   rig.StartGame(GameSetup{});
   int status = rig.WaitGame(SHOWN_WITHIN);
   for (Display *d : filler)
      XCloseDisplay(d);
   EXPECT_TRUE(ExitedWith(status, 1)) << status;
   EXPECT_EQ(rig.GameOutput(), "rudevadud: cannot start the Allegro library: cannot open the X "
                               "display \"" + x.Name() + "\": Maximum number of clients reached\n");
}

// X.Org's monitor mode (VidMode's current mode line), "WxH".
static std::string CurrentMode(Display *display)
{
   int dot_clock = 0;
   XF86VidModeModeLine line{};
   if (!XF86VidModeGetModeLine(display, DefaultScreen(display), &dot_clock, &line))
      return "none";
   if (line.privsize > 0)
      XFree(line.c_private);
   return std::to_string(line.hdisplay) + "x" + std::to_string(line.vdisplay);
}

// Whether the monitor offers a mode of this size.
static bool OffersMode(Display *display, int w, int h)
{
   int count = 0;
   XF86VidModeModeInfo **modes = nullptr;
   bool found = false;
   if (XF86VidModeGetAllModeLines(display, DefaultScreen(display), &count, &modes)) {
      for (int i = 0; i < count; i++) {
         found = found || (modes[i]->hdisplay == w && modes[i]->vdisplay == h);
         if (modes[i]->privsize > 0)
            XFree(modes[i]->c_private);
      }
      XFree(modes);
   }
   return found;
}

// A private X.Org server with the dummy driver (xorg-dummy.conf): a 1920 x 1080 monitor whose
// modes include 640 x 480, no input device of the machine's. The game fills it scaled without
// switching the mode, so that no end, Escape, a termination request or kill -9, leaves the
// monitor changed.
TEST(XOrg, NoEndOfTheGameLeavesTheVideoModeChanged)
{
   if (geteuid() != 0)
      GTEST_SKIP() << "X.Org's server starts here as root only";
   PrivateFolder folder("rudevadud-xorg");
   std::string conf = std::string(RUDEVADUD_SOURCE_DIR) + "/tests/e2e/xorg-dummy.conf";
   std::string none = folder.Path() + "/conf.d";  // no configuration beside it
   mkdir(none.c_str(), 0755);
   Server x({"Xorg", "-config", conf, "-configdir", none, "-logfile", folder.Path() + "/xorg.log",
             "-novtswitch", "-sharevts"},
            folder.Path());
   Connection own(x.Name());
   ASSERT_EQ(CurrentMode(own.display), "1920x1080");
   ASSERT_TRUE(OffersMode(own.display, 640, 480)) << "the monitor must offer the library's mode";
   Rig rig(x.Name(), 1920, 1080);
   Placement at = Filling(1920, 1080);
   for (int end : {0, SIGTERM, SIGKILL}) {
      SCOPED_TRACE(end == 0 ? "Escape" : end == SIGTERM ? "SIGTERM" : "SIGKILL");
      rig.StartGame();
      bool shown = false;
      rig.WaitScreen(
         [&](const Shot &s) { return LitOutside(s, at) == 0 && ShowsTitle(Unscaled(s, at)); },
         SHOWN_WITHIN, &shown);
      EXPECT_TRUE(shown) << "the picture scaled to fill the monitor\n" << rig.GameOutput();
      EXPECT_EQ(CurrentMode(own.display), "1920x1080") << "while the game runs";
      int status = -1;
      if (end == 0) {
         status = QuitWithEscape(rig, 5);
         EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
      } else {
         rig.SignalGame(end);
         status = rig.WaitGame(5);
         EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == end) << status;
      }
      XSync(own.display, False);
      EXPECT_EQ(CurrentMode(own.display), "1920x1080") << "after the end";
   }
}
