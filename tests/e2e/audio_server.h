// SPDX-License-Identifier: MIT
// The rig's sound server: a private PulseAudio with one null sink, and recordings of that sink.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A sound recording of the audio server's sink, mono 16-bit at 22050 Hz.
struct Recording {
   static constexpr int RATE = 22050;  // samples per second
   std::vector<int16_t> samples;       // the recording, in order
   double start = 0;  // s, on the rig's clock, when the recorder began

   // Loudness (root mean square) of each 10 ms window, on the 16-bit scale.
   std::vector<double> Windows() const;
   // The rig's time of the first 10 ms window louder than the level at or after `from`, or -1.
   double FirstLoud(double from, double level) const;
   // The loudest 10 ms window between two times of the rig's clock.
   double Loudest(double from, double to) const;
   // How long, from `from` on, the sound stays above the level without a gap of 50 ms.
   double LoudFor(double from, double level) const;
   // How long after `from` the last window louder than the level begins, before `to`: a sound's
   // length even where a starved mixer broke it up.
   double LoudSpan(double from, double to, double level) const;
};

class AudioServer {
public:
   // Starts the server with its socket and logs in the folder; ready when the constructor returns.
   explicit AudioServer(const std::string &folder);
   ~AudioServer();
   AudioServer(const AudioServer &) = delete;
   AudioServer &operator=(const AudioServer &) = delete;

   std::string Server() const { return "unix:" + socket_; }  // as PULSE_SERVER takes it
   // The server stops answering, as a wedged daemon does, and goes on again.
   void Stop();
   void Continue();

   void StartRecording();
   Recording StopRecording();

private:
   std::string folder_;      // the rig's folder, for the logs and the recording
   std::string socket_;      // the server's socket
   pid_t server_ = -1;       // pulseaudio
   pid_t recorder_ = -1;     // parec while recording, or -1
   double recording_start_ = 0;  // s, the rig's clock at the recording's first sample
};
