#include "bench_tone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

std::string toneMp3(int seconds) {
  char dirTemplate[] = "/tmp/net-bench-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) return {};
  const std::string d = dir;
  std::string mp3;
  if (std::system(("(sox -n -r 44100 -c 2 -b 16 " + d + "/t.wav synth " + std::to_string(seconds) +
                   " sine 440 vol 0.5 && lame --quiet -b 128 " + d + "/t.wav " + d + "/t.mp3) >/dev/null 2>&1")
                      .c_str()) == 0) {
    std::ifstream in(d + "/t.mp3", std::ios::binary);
    mp3.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::system(("rm -rf " + d).c_str());
  return mp3;
}

bool Mp3Loop::send(audioengine::net::testing::StationClient& client, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, mp3_.size() - at_);
    if (!client.send(std::string_view(mp3_).substr(at_, n))) return false;
    at_ = (at_ + n) % mp3_.size();
    count -= n;
  }
  return true;
}
