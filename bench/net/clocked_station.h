// A live MP3 station on loopback in the play clock's time: every listener gets Icecast's burst on
// connect, then the station's bit rate as the clock runs, the MP3 looped. It can drop its listener
// and serve again on the same port at once, as a server that restarts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bench_tone.h"
#include "loopback_station.h"
#include "play_clock.h"

class ClockedStation {
 public:
  ClockedStation(std::string mp3, const PlayClock& clock);
  ~ClockedStation();

  std::string url() const { return station_->url(); }
  // Hangs up on every listener; the port serves again before this returns.
  void dropAndComeBack();
  int connections() const { return connections_.load(); }
  // CPU seconds the station's own threads have spent serving, up to the last piece sent.
  double servingCpuSeconds() const { return servingCpuMicros_.load() / 1e6; }

 private:
  void serve(audioengine::net::testing::StationClient& client);
  std::unique_ptr<audioengine::net::testing::LoopbackStation> open(uint16_t port);

  const std::string mp3_;
  const PlayClock& clock_;
  Mp3Loop loop_{mp3_};  // one listener at a time, so one position in the loop
  std::atomic<bool> hangingUp_{false};
  std::atomic<int> connections_{0};
  std::atomic<int64_t> servingCpuMicros_{0};
  std::unique_ptr<audioengine::net::testing::LoopbackStation> station_;
};
