// SPDX-License-Identifier: MIT
// Key-to-screen latency and frame pacing of the running game, seen from outside it as a player's
// eye sees it: a cursor key pressed through XTest in a match, the screen watched through XDamage
// on the root window and the paddle's row read back at each update. Then a cursor key held, for
// the intervals between updates and the paddle's steps shown by each (held.txt: every update's
// interval, steps, -1 just after a turn, and how long its read-back took).
// With a window's id, that window is watched and read back instead of the root: the game's own on
// a Wayland compositor's Xwayland, whose root shows nothing of what the compositor shows.
// Usage: key_latency PRESSES HELD_SECONDS OUTPUT_FOLDER [WINDOW]
//        (on $DISPLAY, the game on its title)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

constexpr int GAME_W = 640;              // px, the game's picture
constexpr int GAME_H = 480;              // px
constexpr int PADDLE_ROW = 445;          // px, a row through the paddle, below the resting ball
constexpr int PADDLE_W = 40;             // px, the paddle's width less one
constexpr int PADDLE_STEP = 5;           // px per frame while a cursor key is held
constexpr int PADDLE_MAX_X = GAME_W - PADDLE_W;  // px, the paddle's rightmost left edge
constexpr int CENTRE_X = PADDLE_MAX_X / 2;       // px, where the presses keep the paddle about
constexpr int TURN_MARGIN = 30;          // px from a wall at which the held key turns round
constexpr int TURN_UPDATES = 3;          // updates after a turn that are not classified
constexpr double SETTLE_MS = 30;         // ms after a release before the next press at the least
constexpr double PHASE_MS = 25;          // ms, the random part of the wait before a press
constexpr double PRESS_TIMEOUT_MS = 1000;  // ms, a press not shown by then is counted as lost
constexpr double START_TIMEOUT_MS = 10000; // ms to wait for the title and then the match
constexpr double LATE_READ_MS = 1;       // ms, a read-back this slow may show the next frame

// The X connection, its damage watch on the root window, and where the game's picture lies.
struct Watch {
   Display *display = nullptr;  // the connection
   Window root = None;          // the window watched and read back: the root, or the game's
   Damage damage = None;        // the damage watch on it
   int damage_event = 0;        // XDamage's first event code
   int x = 0, y = 0;            // px, the picture's top-left corner on the screen
   int w = GAME_W, h = GAME_H;  // px, the picture's size on the screen
};

// One screen update: when it was seen and where the paddle was then.
struct Update {
   double ms;       // CLOCK_MONOTONIC, in ms
   double paddle;   // game px, the paddle's left edge, or -1 where no paddle is seen
   double read_ms;  // ms from seeing the update to having the paddle's row read back
};

// Now on the monotonic clock, in ms.
static double NowMs()
{
   timespec t;
   clock_gettime(CLOCK_MONOTONIC, &t);
   return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Sleeps for a number of ms.
static void SleepMs(double ms)
{
   timespec t{time_t(ms / 1e3), long(std::fmod(ms, 1e3) * 1e6)};
   nanosleep(&t, nullptr);
}

// The paddle's left edge in game px, read back from its row: the longest white run, or -1.
static double ReadPaddle(const Watch &s)
{
   int row = s.y + int((PADDLE_ROW + 0.5) * s.h / GAME_H);
   XImage *image = XGetImage(s.display, s.root, s.x, row, unsigned(s.w), 1, AllPlanes, ZPixmap);
   if (!image)
      return -1;
   int best = 0, best_left = -1, run = 0;
   for (int i = 0; i < s.w; i++) {
      bool white = (XGetPixel(image, i, 0) & 0xffffff) == 0xffffff;
      run = white ? run + 1 : 0;
      if (run > best) {
         best = run;
         best_left = i - run + 1;
      }
   }
   XDestroyImage(image);
   if (best < PADDLE_W * s.w / GAME_W / 2)
      return -1;
   return double(best_left) * GAME_W / s.w;
}

// Waits up to `timeout_ms` for the next screen update; false where none came.
static bool NextUpdate(Watch &s, double timeout_ms, Update *update)
{
   double end = NowMs() + timeout_ms;
   for (;;) {
      while (XPending(s.display) > 0) {
         XEvent event;
         XNextEvent(s.display, &event);
         if (event.type != s.damage_event + XDamageNotify)
            continue;
         update->ms = NowMs();
         XDamageSubtract(s.display, s.damage, None, None);
         update->paddle = ReadPaddle(s);
         update->read_ms = NowMs() - update->ms;
         return true;
      }
      double left = end - NowMs();
      if (left <= 0)
         return false;
      pollfd fd{ConnectionNumber(s.display), POLLIN, 0};
      poll(&fd, 1, int(std::ceil(left)));
   }
}

// Takes the updates that come within `ms`; the last paddle position seen, or `paddle`.
static double Drain(Watch &s, double ms, double paddle)
{
   double end = NowMs() + ms;
   Update u;
   for (double left = ms; left > 0; left = end - NowMs())
      if (NextUpdate(s, left, &u) && u.paddle >= 0)
         paddle = u.paddle;
   return paddle;
}

// Presses or releases a key through XTest, at once.
static void Key(Watch &s, KeySym key, bool down)
{
   XTestFakeKeyEvent(s.display, XKeysymToKeycode(s.display, key), down, CurrentTime);
   XFlush(s.display);
}

// The value at a fraction of a sorted list (nearest rank).
static double Rank(const std::vector<double> &sorted, double fraction)
{
   if (sorted.empty())
      return NAN;
   size_t i = size_t(std::ceil(fraction * double(sorted.size())));
   return sorted[std::min(sorted.size() - 1, i > 0 ? i - 1 : 0)];
}

// Writes one value a line.
static void WriteValues(const std::string &path, const std::vector<double> &values)
{
   std::ofstream out(path);
   for (double v : values)
      out << v << '\n';
}

// Opens the display, the damage watch on the window (None: the root) and the picture's placement
// in it (as the game places it).
static bool OpenScreen(Watch &s, Window window)
{
   s.display = XOpenDisplay(nullptr);
   int event, error, major, minor;
   if (!s.display || !XTestQueryExtension(s.display, &event, &error, &major, &minor) ||
       !XDamageQueryExtension(s.display, &s.damage_event, &error))
      return false;
   s.root = window != None ? window : DefaultRootWindow(s.display);
   XWindowAttributes attributes;
   if (!XGetWindowAttributes(s.display, s.root, &attributes))
      return false;
   int width = attributes.width, height = attributes.height;
   if (width * GAME_H <= height * GAME_W) {
      s.w = width;
      s.h = width * GAME_H / GAME_W;
   } else {
      s.h = height;
      s.w = height * GAME_W / GAME_H;
   }
   s.x = (width - s.w) / 2;
   s.y = (height - s.h) / 2;
   s.damage = XDamageCreate(s.display, s.root, XDamageReportNonEmpty);
   XSync(s.display, False);
   return true;
}

// Starts a match from the title: Enter until the paddle shows.
static bool StartMatch(Watch &s)
{
   double end = NowMs() + START_TIMEOUT_MS;
   while (NowMs() < end) {
      Key(s, XK_Return, true);
      SleepMs(50);
      Key(s, XK_Return, false);
      if (Drain(s, 200, -1) >= 0)
         return true;
   }
   return false;
}

int main(int argc, char **argv)
{
   if (argc != 4 && argc != 5) {
      std::fprintf(stderr, "usage: key_latency PRESSES HELD_SECONDS OUTPUT_FOLDER [WINDOW]\n");
      return 2;
   }
   int presses = std::atoi(argv[1]);
   double held_ms = std::atof(argv[2]) * 1e3;
   std::string out = argv[3];
   Watch s;
   Window window = argc == 5 ? Window(std::strtoul(argv[4], nullptr, 0)) : None;
   if (!OpenScreen(s, window)) {
      std::fprintf(stderr, "key_latency: no X display with XTest and XDamage\n");
      return 1;
   }
   if (!StartMatch(s)) {
      std::fprintf(stderr, "key_latency: the match did not start (no paddle seen)\n");
      return 1;
   }
   std::mt19937 random(12345);
   std::uniform_real_distribution<double> phase(0, PHASE_MS);

   // Presses at random phases of the game's frame: from the press to the first update that
   // shows the paddle moved.
   std::vector<double> latency;
   int lost = 0;
   double paddle = Drain(s, 200, -1);
   for (int i = 0; i < presses; i++) {
      paddle = Drain(s, SETTLE_MS + phase(random), paddle);
      KeySym key = paddle <= CENTRE_X ? XK_Right : XK_Left;
      double pressed = NowMs();
      Key(s, key, true);
      Update u{};
      bool shown = false;
      while (!shown && NextUpdate(s, PRESS_TIMEOUT_MS - (NowMs() - pressed), &u))
         shown = u.paddle >= 0 && std::fabs(u.paddle - paddle) >= PADDLE_STEP / 2.0;
      Key(s, key, false);
      if (shown) {
         latency.push_back(u.ms - pressed);
         paddle = u.paddle;
      } else {
         lost++;
      }
   }

   // A cursor key held, turned round near each wall: the interval between updates and how many
   // frames' steps each update shows.
   paddle = Drain(s, 100, paddle);
   KeySym key = paddle <= CENTRE_X ? XK_Right : XK_Left;
   Key(s, key, true);
   std::vector<double> intervals;
   std::ofstream held(out + "/held.txt");  // each update: interval, steps shown, read-back time
   held << "# interval_ms steps read_ms\n";
   // An update read back late may show the frame after it, which reached the X server first (a
   // busy server, or this program kept waiting): its two steps tell nothing of a frame lost.
   int updates = 0, still = 0, doubled = 0, doubled_late = 0, turn = TURN_UPDATES;
   double start = NowMs(), last = -1;
   Update u{};
   while (NowMs() - start < held_ms && NextUpdate(s, PRESS_TIMEOUT_MS, &u)) {
      if (last >= 0)
         intervals.push_back(u.ms - last);
      last = u.ms;
      if (u.paddle < 0)
         continue;
      int steps = int(std::lround(std::fabs(u.paddle - paddle) / PADDLE_STEP));
      paddle = u.paddle;
      held << (intervals.empty() ? 0 : intervals.back()) << ' ' << (turn > 0 ? -1 : steps) << ' '
           << u.read_ms << '\n';
      if (turn > 0) {
         turn--;
      } else {
         updates++;
         still += steps == 0;
         doubled += steps >= 2 && u.read_ms < LATE_READ_MS;
         doubled_late += steps >= 2 && u.read_ms >= LATE_READ_MS;
      }
      bool right = key == XK_Right;
      if ((right && paddle >= PADDLE_MAX_X - TURN_MARGIN) || (!right && paddle <= TURN_MARGIN)) {
         Key(s, key, false);
         key = right ? XK_Left : XK_Right;
         Key(s, key, true);
         turn = TURN_UPDATES;
      }
   }
   Key(s, key, false);
   XCloseDisplay(s.display);

   std::vector<double> sorted = latency;
   std::sort(sorted.begin(), sorted.end());
   std::vector<double> sorted_intervals = intervals;
   std::sort(sorted_intervals.begin(), sorted_intervals.end());
   double mean = 0, square = 0;
   for (double v : intervals)
      mean += v;
   mean /= double(std::max<size_t>(1, intervals.size()));
   for (double v : intervals)
      square += (v - mean) * (v - mean);
   double stddev = std::sqrt(square / double(std::max<size_t>(1, intervals.size())));
   WriteValues(out + "/latency.txt", latency);
   WriteValues(out + "/intervals.txt", intervals);

   char text[1024];
   std::snprintf(text, sizeof text,
                 "presses shown %zu, lost %d\n"
                 "latency ms: min %.2f median %.2f p95 %.2f p99 %.2f max %.2f\n"
                 "held %.1f s: updates %d, intervals mean %.2f stddev %.2f p99 %.2f max %.2f ms\n"
                 "updates showing 0 frames: %d, showing 2 or more: %d (and %d read back late)\n",
                 latency.size(), lost, Rank(sorted, 0), Rank(sorted, 0.5), Rank(sorted, 0.95),
                 Rank(sorted, 0.99), Rank(sorted, 1), (NowMs() - start) / 1e3, updates, mean,
                 stddev, Rank(sorted_intervals, 0.99), Rank(sorted_intervals, 1), still, doubled,
                 doubled_late);
   std::fputs(text, stdout);
   std::ofstream(out + "/summary.txt") << text;
   return latency.empty() || lost > 0 ? 1 : 0;
}
