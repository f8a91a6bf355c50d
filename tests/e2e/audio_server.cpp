// SPDX-License-Identifier: MIT
// A private PulseAudio for the rig, and the loudness of what its sink played.
#include "audio_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include "process.h"

// The constructor returns once a PulseAudio with a null sink answers, StartRecording has parec
// write that sink's monitor to a raw file, and StopRecording turns the file into samples stamped
// with the rig's clock. The measurements then cut those samples into windows counted as 0.01 s,
// take each one's root mean square and compare it with a level. StartRecording must come first,
// since it sets the start time that every window's time is reckoned from.
std::vector<double> Recording::Windows() const
{
   const size_t window = RATE / 100;
   std::vector<double> loudness;
   // Samples at the end that do not fill a window are left out.
   for (size_t i = 0; i + window <= samples.size(); i += window) {
      double sum = 0;
      for (size_t j = i; j < i + window; j++)
         sum += double(samples[j]) * samples[j];
      loudness.push_back(std::sqrt(sum / window));
   }
   return loudness;
}

// A window counts by its start, so one already under way at `from` is skipped; -1 means none was
// louder.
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

// Takes windows starting in [from, to); with none there the result is 0.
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

// Five quiet windows in a row end the sound, so shorter gaps are bridged. With `first` 10 and
// windows 10 to 12 loud, the result is 0.02.
double Recording::LoudFor(double from, double level) const
{
   std::vector<double> w = Windows();
   // A `from` before the recording is clamped to its first window.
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

// Unlike LoudFor, silence of any length does not end the search: the last loud window before `to`
// counts.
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

AudioServer::AudioServer(const std::string &folder) : folder_(folder)
{
   std::string pulse = folder + "/pulse";
   mkdir(pulse.c_str(), 0700);
   socket_ = pulse + "/native";
   server_ = proc::Spawn(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
       "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
       "module-null-sink sink_name=rig rate=22050 channels=1", "-L", "module-always-sink"},
      {"HOME=" + pulse, "XDG_RUNTIME_DIR=" + pulse, "PULSE_RUNTIME_PATH=" + pulse,
       "PULSE_STATE_PATH=" + pulse, "-DISPLAY", "-DBUS_SESSION_BUS_ADDRESS"},
      "", folder + "/pulse.log");
   // A busy machine can take seconds to start it: 30 s is a hang.
   for (double until = proc::Now() + 30; proc::Now() < until;) {
      pid_t probe = proc::Spawn({"pactl", "--server=" + Server(), "info"}, {}, "",
                                folder + "/pactl.log");
      int status = -1;
      waitpid(probe, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
         return;
      proc::Sleep(0.05);
   }
   // A constructor that throws gets no destructor call, so the server is stopped here.
   proc::Stop(server_);
   throw std::runtime_error("the audio server did not start: " + ReadFile(folder + "/pulse.log.err"));
}

void AudioServer::Stop()
{
   kill(server_, SIGSTOP);
}

void AudioServer::Continue()
{
   kill(server_, SIGCONT);
}

void AudioServer::StartRecording()
{
   std::string file = folder_ + "/recording.raw";
   // An old file's size would end the wait below at once.
   unlink(file.c_str());
   recorder_ = proc::Spawn({"parec", "--server=" + Server(), "-d", "rig.monitor",
                            "--format=s16le", "--rate=22050", "--channels=1", "--latency-msec=10"},
                           {}, "", file);
   // The rig's clock at the first recorded sample: when data first arrives, less its length.
   struct stat st{};
   double end = proc::Now() + 5;
   while (proc::Now() < end && (stat(file.c_str(), &st) != 0 || st.st_size == 0))
      proc::Sleep(0.002);
   // Two bytes a sample: 4410 bytes already there are 2205 samples, so the start lies 0.1 s back
   // at 22050 Hz.
   recording_start_ = proc::Now() - double(st.st_size / 2) / Recording::RATE;
}

Recording AudioServer::StopRecording()
{
   // Stopped before the file is read, so that it no longer grows.
   proc::Stop(recorder_);
   recorder_ = -1;
   std::string raw = ReadFile(folder_ + "/recording.raw");
   Recording r;
   r.start = recording_start_;
   r.samples.resize(raw.size() / 2);
   // Low byte first; 0xff 0xff gives 65535, which becomes -1.
   for (size_t i = 0; i < r.samples.size(); i++)
      r.samples[i] = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
   return r;
}

AudioServer::~AudioServer()
{
   // A process halted by Stop() acts on no signal but SIGKILL until it is continued.
   Continue();
   proc::Stop(recorder_);
   proc::Stop(server_);
}
