// SPDX-License-Identifier: MIT
// The end-to-end rig: the game started with its display, audio server, folder and HOME.
#include "rig.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

// Members are built in the order rig.h declares them and destroyed in reverse: the game goes first
// and the private folder last, once nothing is left that writes into it.
Rig::Rig(const std::string &display, int width, int height)
   : root_("rudevadud-e2e"), folder_(root_.Path() + "/game"), home_(root_.Path() + "/home"),
     x_(display, width, height), pictures_(x_), keys_(x_), game_(root_.Path() + "/game.log")
{
   mkdir(folder_.c_str(), 0755);
   mkdir(home_.c_str(), 0755);
}

// The rig's own X server gets the private folder's path, so `root_` has to be declared before
// `x_`.
Rig::Rig(int width, int height, const ServerSetup &server)
   : root_("rudevadud-e2e"), folder_(root_.Path() + "/game"), home_(root_.Path() + "/home"),
     x_(width, height, root_.Path(), server), pictures_(x_), keys_(x_), game_(root_.Path() + "/game.log")
{
   mkdir(folder_.c_str(), 0755);
   mkdir(home_.c_str(), 0755);
}

Rig::~Rig()
{
   // A stopped audio server would keep the game from ending on its termination request.
   ContinueAudio();
}

AudioServer &Rig::Audio()
{
   if (!audio_)
      audio_.reset(new AudioServer(root_.Path()));
   return *audio_;
}

void Rig::ContinueAudio()
{
   // Tests the pointer instead of calling Audio(), which would start a server only to continue it.
   if (audio_)
      audio_->Continue();
}

void Rig::StartGame(const GameSetup &setup)
{
   // ALSA's default device plays into the rig's audio server, through PulseAudio's ALSA plugin.
   WriteFile(home_ + "/.asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
   std::vector<std::string> env{"DISPLAY=" + x_.Name(), "HOME=" + home_, "-XDG_RUNTIME_DIR",
                                "-DBUS_SESSION_BUS_ADDRESS"};
   if (setup.audio)
      env.push_back("PULSE_SERVER=" + Audio().Server());
   else
      env.push_back("PULSE_SERVER=unix:" + root_.Path() + "/no-audio-server");
   // ReadFile gives an empty text for a file it cannot read, so such a sound arrives as an empty
   // file.
   for (const std::string &name : setup.sounds) {
      std::string from = std::string(RUDEVADUD_SOUND_DIR) + "/" + name;
      WriteFile(folder_ + "/" + name, ReadFile(from));
   }
   // The test's settings come after the rig's, so that "-DISPLAY" or another HOME can override
   // those above.
   env.insert(env.end(), setup.env.begin(), setup.env.end());
   game_.Start(setup, env, folder_);
}

void Rig::FocusGame()
{
   keys_.MovePointer(x_.Width() / 2, x_.Height() / 2);
}

void Rig::KillDisplay()
{
   // Letting go of the keyboard needs a living server, so it comes before the kill.
   keys_.Release();
   x_.Kill();
}

// Waits without a time limit and returns the raw wait status, to be decoded with WIFEXITED; -1 if
// the wait fails.
int Rig::Tool(const std::vector<std::string> &argv) const
{
   pid_t pid = proc::Spawn(argv, {"DISPLAY=" + x_.Name()}, "", root_.Path() + "/tools.log");
   int status = -1;
   waitpid(pid, &status, 0);
   return status;
}

void Rig::CloseGameWindow()
{
   // windowclose destroys the window without asking its program, which then meets BadWindow.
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
   // The shell splits `field` and `what`, so "--onlyvisible --class" works; `pattern` stands in
   // single quotes and must hold none itself.
   std::string command = "DISPLAY=" + x_.Name() + " xdotool search " + field + " '" + pattern +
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

unsigned long Rig::WindowId(const std::string &field, const std::string &pattern) const
{
   std::string command =
      "DISPLAY=" + x_.Name() + " timeout 10 xdotool search " + field + " '" + pattern +
      "' 2>/dev/null";
   FILE *pipe = popen(command.c_str(), "r");
   char line[64] = "";
   // Only the first match's line is read, a decimal id.
   bool found = pipe && fgets(line, sizeof line, pipe);
   if (pipe)
      pclose(pipe);
   return found ? std::strtoul(line, nullptr, 10) : 0;
}
