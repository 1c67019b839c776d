// A tone for the station benchmarks to stream, and the stream of it round and round.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "loopback_station.h"

// seconds of a 440 Hz tone at half scale as a 128 kbit/s stereo MP3, made by sox and lame; empty
// when they are missing.
std::string toneMp3(int seconds);
// seconds of the same tone as an HLS station's one-second MPEG-TS segments (AAC-LC, 128 kbit/s
// stereo), made by FFmpeg; none when it is missing. Their timestamps run on from the first to the
// last: a stream whose timestamps go back without a discontinuity tag is no station's.
std::vector<std::string> toneTsSegments(int seconds);

// An MP3 sent to a listener round and round, each send going on where the last one stopped.
class Mp3Loop {
 public:
  explicit Mp3Loop(const std::string& mp3) : mp3_(mp3) {}
  // False once the listener has gone.
  bool send(audioengine::net::testing::StationClient& client, std::size_t count);

 private:
  const std::string& mp3_;
  std::size_t at_ = 0;
};
