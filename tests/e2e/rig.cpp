// SPDX-License-Identifier: MIT
// The end-to-end rig: a private X server and audio server, the real game, keys, screen and sound.
#include "rig.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

void Rig::Sleep(double seconds)
{
   std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Rig::Now()
{
   using namespace std::chrono;
   return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Stops a process group by its leader's id: TERM, then KILL after two seconds. Returns the status.
static int Stop(pid_t pid)
{
   if (pid <= 0)
      return -1;
   int status = -1;
   kill(-pid, SIGTERM);
   for (int i = 0; i < 200; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid)
         return status;
      Rig::Sleep(0.01);
   }
   kill(-pid, SIGKILL);
   waitpid(pid, &status, 0);
   return status;
}

static void WriteFile(const std::string &path, const std::string &text)
{
   std::ofstream(path) << text;
}

std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream all;
   all << in.rdbuf();
   return all.str();
}

uint32_t Shot::At(int x, int y) const
{
   size_t i = (size_t(y) * w + x) * 3;
   return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

bool Shot::SavePng(const std::string &path) const
{
   std::string raw = path + ".rgb";
   std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
   std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " -depth 8 rgb:'" + raw + "' '" + path + "'";
   bool ok = std::system(command.c_str()) == 0;
   unlink(raw.c_str());
   return ok;
}

std::vector<double> Recording::Windows() const
{
   const size_t window = RATE / 100;
   std::vector<double> loudness;
   for (size_t i = 0; i + window <= samples.size(); i += window) {
      double sum = 0;
      for (size_t j = i; j < i + window; j++)
         sum += double(samples[j]) * samples[j];
      loudness.push_back(std::sqrt(sum / window));
   }
   return loudness;
}

double Recording::FirstLoud(double from, double level) const
{
   std::vector<double> w = Windows();
   for (size_t i = 0; i < w.size(); i++) {
      double t = start + i * 0.01;
      if (t >= from && w[i] > level)
         return t;
   }
   return -1;
}

double Recording::Loudest(double from, double to) const
{
   std::vector<double> w = Windows();
   double top = 0;
   for (size_t i = 0; i < w.size(); i++) {
      double t = start + i * 0.01;
      if (t >= from && t < to)
         top = std::fmax(top, w[i]);
   }
   return top;
}

double Recording::LoudFor(double from, double level) const
{
   std::vector<double> w = Windows();
   size_t first = size_t(std::fmax(0, (from - start) / 0.01));
   size_t last = first, quiet = 0;
   for (size_t i = first; i < w.size() && quiet < 5; i++) {
      if (w[i] > level) {
         last = i;
         quiet = 0;
      } else {
         quiet++;
      }
   }
   return (last - first) * 0.01;
}

double Recording::LoudSpan(double from, double to, double level) const
{
   std::vector<double> w = Windows();
   size_t first = size_t(std::fmax(0, (from - start) / 0.01));
   size_t last = first;
   for (size_t i = first; i < w.size() && start + i * 0.01 < to; i++)
      if (w[i] > level)
         last = i;
   return (last - first) * 0.01;
}

pid_t Rig::Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                 const std::string &cwd, const std::string &output, bool ignore_interrupt)
{
   // An ignored SIGINT is ignored from the fork on, so that one sent at once finds it ignored.
   void (*interrupt)(int) = ignore_interrupt ? signal(SIGINT, SIG_IGN) : SIG_DFL;
   pid_t pid = fork();
   if (pid != 0 && ignore_interrupt)
      signal(SIGINT, interrupt);
   if (pid < 0)
      throw std::runtime_error("fork failed");
   if (pid > 0) {
      setpgid(pid, pid);
      return pid;
   }
   setpgid(0, 0);
   signal(SIGINT, ignore_interrupt ? SIG_IGN : SIG_DFL);
   if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
   int in = open("/dev/null", O_RDONLY);
   int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   dup2(in, 0);
   dup2(out, 1);
   std::string err = output + ".err";
   int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
   dup2(errfd, 2);
   for (const std::string &e : env) {
      if (e[0] == '-') {
         unsetenv(e.c_str() + 1);
      } else {
         size_t eq = e.find('=');
         setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
   }
   std::vector<char *> args;
   for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
   args.push_back(nullptr);
   execvp(args[0], args.data());
   _exit(127);
}

int Rig::Tool(const std::vector<std::string> &argv) const
{
   pid_t pid = Spawn(argv, {"DISPLAY=" + display_}, "", root_ + "/tools.log");
   int status = -1;
   waitpid(pid, &status, 0);
   return status;
}

std::string MakePrivateFolder(const std::string &prefix)
{
   std::string name = "/tmp/" + prefix + "-XXXXXX";
   if (!mkdtemp(name.data()))
      throw std::runtime_error("cannot make a folder " + name);
   return name;
}

void RemovePrivateFolder(const std::string &path)
{
   std::string remove = "rm -rf '" + path + "'";
   if (std::getenv("RUDEVADUD_KEEP_RIG") == nullptr && std::system(remove.c_str()) != 0)
      std::fprintf(stderr, "cannot remove %s\n", path.c_str());
}

// The rig's private folder, with the game's working folder and its HOME inside.
void Rig::MakeFolders()
{
   root_ = MakePrivateFolder("rudevadud-e2e");
   folder_ = root_ + "/game";
   home_ = root_ + "/home";
   mkdir(folder_.c_str(), 0755);
   mkdir(home_.c_str(), 0755);
}

Rig::Rig(const std::string &display, int width, int height)
   : display_(display), shot_w_(width), shot_h_(height)
{
   MakeFolders();
}

Rig::Rig(int width, int height)
{
   MakeFolders();
   // Xvfb picks a free display number itself and writes it to the pipe once it is ready.
   int ready[2];
   if (pipe(ready) != 0)
      throw std::runtime_error("pipe failed");
   fcntl(ready[0], F_SETFD, FD_CLOEXEC);
   std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
   xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                  "-nolisten", "tcp", "-noreset"},
                 {}, "", root_ + "/xvfb.log");
   close(ready[1]);
   std::string number;
   pollfd p{ready[0], POLLIN, 0};
   char c;
   // A busy machine with many X servers can take seconds to start one: 30 s is a hang.
   while (poll(&p, 1, 30000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
      number += c;
   close(ready[0]);
   if (number.empty())
      throw std::runtime_error("Xvfb did not start: " + ReadFile(root_ + "/xvfb.log.err"));
   display_ = ":" + number;
   shot_w_ = width;
   shot_h_ = height;
}

void Rig::StartAudio()
{
   pulse_ = root_ + "/pulse";
   mkdir(pulse_.c_str(), 0700);
   std::string socket = pulse_ + "/native";
   pulse_pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                       "--use-pid-file=no", "-L",
                       "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                       "module-null-sink sink_name=rig rate=22050 channels=1", "-L",
                       "module-always-sink"},
                      {"HOME=" + pulse_, "XDG_RUNTIME_DIR=" + pulse_, "PULSE_RUNTIME_PATH=" + pulse_,
                       "PULSE_STATE_PATH=" + pulse_, "-DISPLAY", "-DBUS_SESSION_BUS_ADDRESS"},
                      "", root_ + "/pulse.log");
   for (double until = Now() + 30; Now() < until;) {
      pid_t probe = Spawn({"pactl", "--server=unix:" + socket, "info"}, {}, "", root_ + "/pactl.log");
      int status = -1;
      waitpid(probe, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
         return;
      Sleep(0.05);
   }
   throw std::runtime_error("the audio server did not start: " + ReadFile(root_ + "/pulse.log.err"));
}

void Rig::StartGame(const GameSetup &setup)
{
   // ALSA's default device plays into the rig's audio server, through PulseAudio's ALSA plugin.
   WriteFile(home_ + "/.asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
   std::vector<std::string> env{"DISPLAY=" + display_, "HOME=" + home_, "-XDG_RUNTIME_DIR",
                                "-DBUS_SESSION_BUS_ADDRESS"};
   if (setup.audio) {
      if (pulse_pid_ < 0)
         StartAudio();
      env.push_back("PULSE_SERVER=unix:" + pulse_ + "/native");
   } else {
      env.push_back("PULSE_SERVER=unix:" + root_ + "/no-audio-server");
   }
   for (const std::string &name : setup.sounds) {
      std::string from = std::string(RUDEVADUD_SOUND_DIR) + "/" + name;
      WriteFile(folder_ + "/" + name, ReadFile(from));
   }
   env.insert(env.end(), setup.env.begin(), setup.env.end());
   std::vector<std::string> argv = setup.wrapper;
   argv.push_back(setup.exe);
   game_ = Spawn(argv, env, folder_, root_ + "/game.log", setup.ignore_interrupt);
   game_group_ = game_;
}

int Rig::WaitGame(double seconds)
{
   double end = Now() + seconds;
   while (game_ > 0) {
      int status;
      if (waitpid(game_, &status, WNOHANG) == game_) {
         game_ = -1;
         game_status_ = status;
         break;
      }
      if (Now() > end)
         return -1;
      Sleep(0.005);
   }
   return game_status_;
}

bool Rig::GameRunning()
{
   return WaitGame(0) == -1 && game_ > 0;
}

void Rig::SignalGame(int signal)
{
   if (game_ > 0)
      kill(game_, signal);
}

std::string Rig::GameOutput() const
{
   return ReadFile(root_ + "/game.log") + ReadFile(root_ + "/game.log.err");
}

void Rig::Down(const std::string &key)
{
   Tool({"xdotool", "keydown", key});
}

void Rig::Up(const std::string &key)
{
   Tool({"xdotool", "keyup", key});
}

void Rig::Hold(const std::string &key, double seconds)
{
   Down(key);
   Sleep(seconds);
   Up(key);
}

void Rig::FocusGame()
{
   Tool({"xdotool", "mousemove", std::to_string(shot_w_ / 2), std::to_string(shot_h_ / 2)});
}

void Rig::KillDisplay()
{
   kill(-xvfb_, SIGKILL);
   waitpid(xvfb_, nullptr, 0);
   xvfb_ = -1;
}

void Rig::StopAudio()
{
   if (pulse_pid_ < 0)
      StartAudio();
   kill(pulse_pid_, SIGSTOP);
}

void Rig::ContinueAudio()
{
   if (pulse_pid_ > 0)
      kill(pulse_pid_, SIGCONT);
}

void Rig::GrabKeyboard()
{
   grabber_ = XOpenDisplay(display_.c_str());
   if (!grabber_ || XGrabKeyboard(grabber_, DefaultRootWindow(grabber_), False, GrabModeAsync,
                                  GrabModeAsync, CurrentTime) != GrabSuccess)
      throw std::runtime_error("cannot grab the keyboard of " + display_);
   XSync(grabber_, False);
}

void Rig::ReleaseKeyboard()
{
   if (grabber_)
      XCloseDisplay(grabber_);
   grabber_ = nullptr;
}

bool Rig::KeyboardFree() const
{
   Display *display = XOpenDisplay(display_.c_str());
   if (!display)
      throw std::runtime_error("cannot open " + display_);
   bool free = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                             GrabModeAsync, CurrentTime) == GrabSuccess;
   XCloseDisplay(display);
   return free;
}

void Rig::CloseGameWindow()
{
   Tool({"xdotool", "search", "--name", "udevadud", "windowclose"});
}

bool Rig::HasWindow(const std::string &field, const std::string &pattern) const
{
   int status = Tool({"xdotool", "search", field, pattern});
   return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Rig::WindowInfo(const std::string &field, const std::string &pattern,
                           const std::string &what) const
{
   std::string command = "DISPLAY=" + display_ + " xdotool search " + field + " '" + pattern +
                         "' " + what + " %@ 2>/dev/null";
   std::string titles;
   FILE *pipe = popen(command.c_str(), "r");
   char line[256];
   while (pipe && fgets(line, sizeof line, pipe))
      titles += line;
   if (pipe)
      pclose(pipe);
   return titles;
}

Shot Rig::Screen() const
{
   std::string command = "xwd -root -silent -display " + display_ +
                         " 2>/dev/null | convert xwd:- -depth 8 rgb:- 2>/dev/null";
   Shot s;
   s.w = shot_w_;
   s.h = shot_h_;
   s.rgb.resize(size_t(s.w) * s.h * 3);
   // xwd walks the windows on the screen and fails if one goes away meanwhile, as Wine's do
   // while a program starts: a few more tries before the screen counts as unreadable.
   for (int attempt = 0; attempt < 5; attempt++) {
      FILE *pipe = popen(command.c_str(), "r");
      size_t got = pipe ? fread(s.rgb.data(), 1, s.rgb.size(), pipe) : 0;
      if (pipe)
         pclose(pipe);
      if (got == s.rgb.size())
         return s;
      Sleep(0.05);
   }
   throw std::runtime_error("cannot read the screen back");
}

void Rig::StartRecording()
{
   if (pulse_pid_ < 0)
      StartAudio();
   std::string file = root_ + "/recording.raw";
   unlink(file.c_str());
   recorder_ = Spawn({"parec", "--server=unix:" + pulse_ + "/native", "-d", "rig.monitor",
                      "--format=s16le", "--rate=22050", "--channels=1", "--latency-msec=10"},
                     {}, "", file);
   // The rig's clock at the first recorded sample: when data first arrives, less its length.
   struct stat st{};
   double end = Now() + 5;
   while (Now() < end && (stat(file.c_str(), &st) != 0 || st.st_size == 0))
      Sleep(0.002);
   recording_start_ = Now() - double(st.st_size / 2) / Recording::RATE;
}

Recording Rig::StopRecording()
{
   Stop(recorder_);
   recorder_ = -1;
   std::string raw = ReadFile(root_ + "/recording.raw");
   Recording r;
   r.start = recording_start_;
   r.samples.resize(raw.size() / 2);
   for (size_t i = 0; i < r.samples.size(); i++)
      r.samples[i] = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
   return r;
}

Rig::~Rig()
{
   ReleaseKeyboard();
   ContinueAudio();
   Stop(game_);
   if (game_group_ > 0)
      kill(-game_group_, SIGKILL);
   Stop(recorder_);
   Stop(pulse_pid_);
   Stop(xvfb_);
   RemovePrivateFolder(root_);
}
