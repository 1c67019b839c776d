// Figures for an HLS station on loopback, played in real time through the exported API: a live
// window of one-second MPEG-TS segments (FFmpeg's, of a tone) that moves on every second, as a
// station's does. Prints CreateStream to the first audible sample, the connections made per
// minute of steady playing, the process's CPU per hour of audio, and its memory and threads at
// the start and the end of the window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/fmodex.h"
#include "bench_tone.h"
#include "first_sound.h"
#include "loopback_web_server.h"
#include "process_figures.h"

namespace {

using audioengine::net::testing::LoopbackWebServer;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 120;
constexpr int kWindow = 5;

// The live window's first segment, moving on one a second from when the station started.
class LiveWindow {
 public:
  std::string playlist() const {
    const int first = std::min(static_cast<int>((Clock::now() - start_) / std::chrono::seconds(1)), kSegments - kWindow);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                       std::to_string(first) + "\n";
    for (int segment = first; segment < first + kWindow; ++segment) {
      text += "#EXTINF:1.0,\ns" + std::to_string(segment) + ".ts\n";
    }
    return text;
  }

 private:
  const Clock::time_point start_ = Clock::now();
};

// The segments, as s0.ts, s1.ts and on; false when they could not be made.
bool serveSegments(LoopbackWebServer& server) {
  const std::vector<std::string> segments = toneTsSegments(kSegments);
  for (std::size_t segment = 0; segment < segments.size(); ++segment) {
    server.put("/s" + std::to_string(segment) + ".ts", "video/mp2t", segments[segment]);
  }
  return segments.size() >= static_cast<std::size_t>(kSegments);
}

}  // namespace

int main(int argc, char** argv) {
  const int playSeconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 30;
  LoopbackWebServer server;
  if (!serveSegments(server)) {
    std::printf("HLS station: skipped (needs ffmpeg)\n");
    return 0;
  }
  const LiveWindow window;
  server.generate("/live.m3u8", "application/vnd.apple.mpegurl", [&] { return window.playlist(); });
  // Segments enough for a window three target durations deep before the first press.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  FirstSound firstSound;
  FmodexHandle system = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);

  std::vector<double> audibleMs;
  for (int presses = 0; presses < 5; ++presses) {
    const FirstSound::Press press = firstSound.press(system, server.url("/live.m3u8"));
    if (!press.opened) {
      std::printf("HLS station: the station did not open\n");
      return 1;
    }
    if (press.audibleMs) audibleMs.push_back(*press.audibleMs);
  }
  std::sort(audibleMs.begin(), audibleMs.end());
  if (!audibleMs.empty()) {
    std::printf("HLS station press to first audible sample: median %.2f ms, max %.2f ms (%zu presses)\n",
                audibleMs[audibleMs.size() / 2], audibleMs.back(), audibleMs.size());
  }

  FmodexHandle sound = 0;
  FMOD_System_CreateStream(system, server.url("/live.m3u8").c_str(), 0, nullptr, &sound);
  FmodexHandle channel = 0;
  FMOD_System_PlaySound(system, 0, sound, 0, &channel);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the open and the first segments
  const std::size_t connectionsBefore = server.connections();
  const ProcessSample first = sampleProcess();
  const double cpuBefore = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
  const double cpu = processCpuSeconds() - cpuBefore;
  const ProcessSample last = sampleProcess();
  const std::size_t connections = server.connections() - connectionsBefore;
  std::printf("steady playing for %d s: %zu connections made (%.2f a minute, goal at most 1); "
              "CPU %.2f s per hour of audio (the server's included)\n",
              playSeconds, connections, connections * 60.0 / playSeconds, cpu * 3600.0 / playSeconds);
  std::printf("resident memory %lld KiB -> %lld KiB, threads %d -> %d over the window\n",
              static_cast<long long>(first.residentKiB), static_cast<long long>(last.residentKiB), first.threads,
              last.threads);
  FMOD_Sound_Release(sound);
  FMOD_System_Release(system);
  return 0;
}
