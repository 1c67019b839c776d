/*
 * Makes the benchmarks' test audio by running command-line encoders through the shell, and loops
 * an MP3 to a listener. Both makers work in a temporary folder, read the results into memory and
 * delete the folder before returning, so callers hold bytes and no files. A failed command gives
 * an empty result, not an error.
 */
#include "bench_tone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

// A folder of its own under /tmp; empty when none could be made.
std::string temporaryFolder() {
  // mkdtemp writes the folder's real name over the six X's, so this has to be a writable array.
  char dirTemplate[] = "/tmp/net-bench-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  return dir ? dir : "";
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string toneMp3(int seconds) {
  const std::string d = temporaryFolder();
  if (d.empty()) return {};
  std::string mp3;
  if (std::system(("(sox -n -r 44100 -c 2 -b 16 " + d + "/t.wav synth " + std::to_string(seconds) +
                   " sine 440 vol 0.5 && lame --quiet -b 128 " + d + "/t.wav " + d + "/t.mp3) >/dev/null 2>&1")
                      .c_str()) == 0) {
    mp3 = fileBytes(d + "/t.mp3");
  }
  std::system(("rm -rf " + d).c_str());
  return mp3;
}

std::vector<std::string> toneTsSegments(int seconds) {
  const std::string d = temporaryFolder();
  if (d.empty()) return {};
  // A minute encoded once and repeated as it is: an hour's segments in seconds, the timestamps
  // running on throughout.
  const int encoded = std::min(seconds, 60);
  // The loop option counts extra plays, hence rounding up and taking one off: 3600 s from 60 s
  // encoded needs 59, and 90 s needs 1, cut to length by -t.
  const std::string make = "cd " + d + " && ffmpeg -v error -y -f lavfi -i 'sine=f=440:r=44100:d=" +
                           std::to_string(encoded) + "' -ac 2 -c:a aac -b:a 128k t.aac && ffmpeg -v error -y " +
                           "-stream_loop " + std::to_string((seconds + encoded - 1) / encoded - 1) + " -i t.aac " +
                           "-c copy -t " + std::to_string(seconds) + " -f hls -hls_time 1 -hls_list_size 0 " +
                           "-hls_segment_filename s%d.ts index.m3u8 >/dev/null 2>&1";
  std::vector<std::string> segments;
  if (std::system(make.c_str()) == 0) {
    // Segments are numbered from 0 without gaps, so the first file that won't open marks the end.
    for (int segment = 0; std::ifstream(d + "/s" + std::to_string(segment) + ".ts").good(); ++segment) {
      segments.push_back(fileBytes(d + "/s" + std::to_string(segment) + ".ts"));
    }
  }
  std::system(("rm -rf " + d).c_str());
  return segments;
}

// Sends up to the end of the MP3, then goes on from its start: at 900 of 1000 bytes, a count of
// 300 goes out as 100 and 200, leaving the position at 200. The MP3 must not be empty, since the
// position is taken modulo its size.
bool Mp3Loop::send(audioengine::net::testing::StationClient& client, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, mp3_.size() - at_);
    if (!client.send(std::string_view(mp3_).substr(at_, n))) return false;
    at_ = (at_ + n) % mp3_.size();
    count -= n;
  }
  return true;
}
