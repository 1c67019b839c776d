// A live HLS station on loopback in the play clock's time: a window of segments that moves on one
// segment a second of the clock, every connection kept for further requests. Its playlist claims
// a tenth of a second for each segment and as its target duration, while each holds a second of
// audio: the reader then reloads it about ten times a second of real time and plays from three
// segments (3 s of audio) behind the live edge, so a clock that moves on a second for each reload
// runs some ten times faster than real time while each reload brings a segment, as at a station
// in real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_station.h"
#include "play_clock.h"

class ClockedHlsStation {
 public:
  // segments: one second of audio each, enough for the clock's run (after them they come round
  // again, their timestamps going back).
  ClockedHlsStation(std::vector<std::string> segments, const PlayClock& clock);

  uint16_t port() const { return server_.port(); }
  std::string playlistUrl() const { return server_.url("/live.m3u8"); }
  int connections() const { return connections_.load(); }
  int reloads() const;
  // Waits until the playlist has been asked for count times, or for at most bound; false then.
  bool waitForReloads(int count, std::chrono::milliseconds bound) const;
  int segmentsServed() const { return segmentsServed_.load(); }

 private:
  void serve(audioengine::net::testing::StationClient& client);
  std::string answer(const std::string& path);
  std::string playlist() const;

  const std::vector<std::string> segments_;
  const PlayClock& clock_;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable reloaded_;
  int reloads_ = 0;
  std::atomic<int> segmentsServed_{0};
  audioengine::net::testing::LoopbackStation server_;  // last: serves once everything above exists
};
