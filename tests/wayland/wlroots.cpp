// SPDX-License-Identifier: MIT
// What the wlroots compositors of the end-to-end tests share: their start as an unprivileged
// user, the virtual keyboard on the headless backend, and grim's screenshots.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "desktop.h"
#include "virtual_keyboard.h"

// A compositor drawing in software starts in a second or two; one that has not in a minute has
// hung.
constexpr double START_HANG_S = 60;  // s, for the compositor to tell its session and take X
constexpr double SHOT_HANG_S = 30;   // s, for one screenshot

Wlroots::Wlroots() = default;

void Wlroots::Start(const std::string &name, const std::vector<std::string> &command,
                    const std::vector<std::string> &backend)
{
   name_ = name;
   bool headless =
      std::find(backend.begin(), backend.end(), "WLR_BACKENDS=headless") != backend.end();
   // No input devices but the tests' own, the software renderer: no GPU.
   std::vector<std::string> env{"WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                "-WAYLAND_DISPLAY", "HOME=" + root_};
   env.insert(env.end(), backend.begin(), backend.end());
   if (headless)
      env.push_back("-DISPLAY");
   compositor_ = Rig::Spawn(Unprivileged(command), env, "", root_ + "/" + name + ".log");
   double end = Rig::Now() + START_HANG_S;
   auto failed = [&](const std::string &what) {
      return std::runtime_error(name_ + " " + what + ": " +
                                ReadFile(root_ + "/" + name_ + ".log.err"));
   };
   while (xdisplay_.empty() || wayland_.empty()) {
      if (Rig::Now() > end || waitpid(compositor_, nullptr, WNOHANG) == compositor_)
         throw failed("did not tell its session");
      Rig::Sleep(0.05);
      std::istringstream(ReadFile(SessionFile())) >> xdisplay_ >> wayland_;
   }
   // Its Xwayland answers an X client once it is up.
   while (!TakesXClient(xdisplay_)) {
      if (Rig::Now() > end || waitpid(compositor_, nullptr, WNOHANG) == compositor_)
         throw failed("has no Xwayland that takes a client");
      Rig::Sleep(0.05);
   }
   if (headless)
      keys_ = std::make_unique<VirtualKeyboard>(wayland_);
}

Wlroots::~Wlroots()
{
   keys_.reset();
   // Its status is not looked at: cage 0.1.4 answers a termination request with a failed
   // assertion on its way out. One that has not ended in a while is killed.
   if (compositor_ > 0)
      EndByRequest(compositor_);
}

std::vector<std::string> Wlroots::SessionEnv() const
{
   return Session(xdisplay_, wayland_, name_);
}

void Wlroots::Key(int code, bool down)
{
   keys_->Key(code, down);
}

// A binary PPM file as grim writes it: "P6", its size, 255, then the pixels.
static Shot ReadPpm(const std::string &path)
{
   std::string file = ReadFile(path);
   std::istringstream header(file);
   std::string magic;
   int most = 0;
   Shot s;
   header >> magic >> s.w >> s.h >> most;
   size_t pixels = size_t(header.tellg()) + 1;  // one white space ends the header
   if (magic != "P6" || most != 255 || s.w <= 0 || s.h <= 0 ||
       file.size() < pixels + size_t(s.w) * s.h * 3)
      throw std::runtime_error("cannot read the screenshot " + path);
   s.rgb.assign(file.begin() + long(pixels), file.begin() + long(pixels + size_t(s.w) * s.h * 3));
   return s;
}

Shot Wlroots::Shoot() const
{
   std::string ppm = root_ + "/screen.ppm";
   unlink(ppm.c_str());
   pid_t grim = Rig::Spawn({"grim", "-t", "ppm", ppm}, {"WAYLAND_DISPLAY=" + wayland_}, "",
                           root_ + "/grim.log");
   if (!Finished(grim, SHOT_HANG_S))
      throw std::runtime_error("grim failed: " + ReadFile(root_ + "/grim.log.err"));
   return ReadPpm(ppm);
}
