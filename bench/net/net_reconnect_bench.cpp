// Prints how soon a station's sound comes back once its server does. The station plays through the
// exported API to a real-time silent output; its server goes down (the listener's connection
// drops) and comes back on the same port after a while, with Icecast's burst on connect. The
// figure is the time from the server's return to the first audible sample again, beside the
// reconnect's wait that was running at the return (goal: within that wait plus 300 ms).
//   net_reconnect_bench [seconds down ...]   (default 1.2 3 6 10)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "bench_tone.h"
#include "loopback_station.h"
#include "net/net_byte_source.h"
#include "output/silent_output.h"

using namespace audioengine;
using net::testing::LoopbackStation;
using net::testing::StationClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBytesPerSecond = 128000 / 8;
constexpr std::size_t kBurstBytes = 65536;
const std::string kHeaders = "ICY 200 OK\r\nicy-name:Bench\r\ncontent-type:audio/mpeg\r\nicy-br:128\r\n\r\n";

// The MP3 looped in real time, after a burst of burstBytes.
void playLive(StationClient& client, const std::string& mp3, std::size_t burstBytes) {
  if (!client.send(kHeaders)) return;
  Mp3Loop loop(mp3);
  if (!loop.send(client, burstBytes)) return;
  const Clock::time_point start = Clock::now();
  for (int k = 1; loop.send(client, kBytesPerSecond / 20); ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * k));
  }
}

// What the output renders, block by block: when the sound stopped and when it came back.
class Watch {
 public:
  void arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    gapStart_.reset();
    soundAgain_.reset();
  }
  void render(const float* frames, std::size_t count) {
    const bool silent = std::all_of(frames, frames + count * 2, [](float sample) { return sample == 0.0f; });
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_) return;
    if (!gapStart_ && silent) gapStart_ = Clock::now();
    if (gapStart_ && !soundAgain_ && !silent) soundAgain_ = Clock::now();
  }
  std::optional<Clock::time_point> gapStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gapStart_;
  }
  std::optional<Clock::time_point> soundAgain() {
    std::lock_guard<std::mutex> lock(mutex_);
    return soundAgain_;
  }

 private:
  std::mutex mutex_;
  bool armed_ = false;
  std::optional<Clock::time_point> gapStart_;
  std::optional<Clock::time_point> soundAgain_;
};

// The reconnect's wait that runs at `down` after the drop, by the engine's schedule (its jitter
// and the attempts' own time left out).
std::chrono::milliseconds waitRunningAfter(std::chrono::duration<double> down) {
  const std::vector<std::chrono::milliseconds> waits = NetOptions{}.reconnectWaits;
  std::chrono::duration<double> attemptAt{0};
  for (std::size_t k = 0;; ++k) {
    const std::chrono::milliseconds wait = waits[std::min(k, waits.size() - 1)];
    attemptAt += wait;
    if (attemptAt >= down) return wait;
  }
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds bound) {
  const Clock::time_point giveUp = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> downs;
  for (int i = 1; i < argc; ++i) downs.push_back(std::atof(argv[i]));
  if (downs.empty()) downs = {1.2, 3, 6, 10};
  const std::string mp3 = toneMp3(10);
  if (mp3.empty()) {
    std::printf("return to sound: skipped (needs sox and lame)\n");
    return 0;
  }
  Watch watch;
  audioengine::hooks::setOutputFactory([&] {
    SilentOutput::Options options;
    options.listener = [&](const float* frames, std::size_t count) { watch.render(frames, count); };
    return std::make_unique<SilentOutput>(options);
  });
  FmodexHandle system = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);
  for (const double down : downs) {
    // No burst at first: the listener holds little more than its start buffer when the server goes.
    auto station = std::make_unique<LoopbackStation>([&](StationClient& client) { playLive(client, mp3, 0); });
    const uint16_t port = station->port();
    FmodexHandle sound = 0;
    FmodexHandle channel = 0;
    if (FMOD_System_CreateStream(system, station->url().c_str(), 0, nullptr, &sound) != FMODEX_OK ||
        FMOD_System_PlaySound(system, 0, sound, 0, &channel) != FMODEX_OK) {
      std::printf("return to sound: the station did not open\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    watch.arm();
    const Clock::time_point wentDown = Clock::now();
    station.reset();
    const auto downFor = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(down));
    std::this_thread::sleep_until(wentDown + downFor);
    const Clock::time_point cameBack = Clock::now();
    station = std::make_unique<LoopbackStation>(
        [&](StationClient& client) { playLive(client, mp3, kBurstBytes); }, port);
    const bool heard = station->port() == port &&
                       waitFor([&] { return watch.soundAgain().has_value(); }, std::chrono::seconds(30));
    const std::chrono::milliseconds wait = waitRunningAfter(std::chrono::duration<double>(down));
    if (heard) {
      // The silent output renders one 10 ms period ahead of what is heard.
      const double returnToSound = msBetween(cameBack, *watch.soundAgain()) + 10;
      std::printf("server down %.1f s: sound again %.0f ms after its return (silent %.0f ms in all; the reconnect's "
                  "wait then %.1f s, goal under %.0f ms)\n",
                  down, returnToSound, msBetween(*watch.gapStart(), *watch.soundAgain()), wait.count() / 1000.0,
                  wait.count() * (1 + NetOptions{}.reconnectJitter) + 300);
    } else {
      std::printf("server down %.1f s: no sound within 30 s of its return\n", down);
    }
    FMOD_Sound_Release(sound);
  }
  FMOD_System_Release(system);
  audioengine::hooks::setOutputFactory({});
  return 0;
}
