// A station takes seconds to open, under the API's lock; the sound already playing must go on
// meanwhile without a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "captured_sound.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using SlowOpen = EngineFixture;

constexpr int64_t kBlockFrames = 1024;
// Four seconds of the device's time, as long as a station may take to answer, in whole blocks.
constexpr int64_t kOpenBlocks = (4 * 44100 + kBlockFrames - 1) / kBlockFrames;
constexpr int64_t kOpenFrames = kOpenBlocks * kBlockFrames;

// Opens name on another thread and lets the open finish, at the latest, as it goes out of scope.
class HeldOpen {
 public:
  HeldOpen(FmodexHandle system, const std::string& name, std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {
    thread_ = std::thread(
        [this, system, name] { result_ = FMOD_System_CreateStream(system, name.c_str(), 0, nullptr, &sound_); });
  }
  ~HeldOpen() { finish(); }

  FmodexResult finish() {
    gate_->allowAll();
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::shared_ptr<Gate> gate_;
  FmodexResult result_ = FMODEX_OK;
  FmodexHandle sound_ = 0;
  std::thread thread_;
};

TEST_F(SlowOpen, ThePlayingSoundGoesOnWithoutAGapWhileAStationOpens) {
  const Tone playing{};
  sounds_.add("tone", playing);
  Tone station;
  station.openGate = std::make_shared<Gate>();
  sounds_.add("station", station);
  const FmodexHandle sound = createStream("tone");
  play(sound);
  advance(kBlockFrames, sound);
  takeCaptured();
  audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();

  HeldOpen open(system_, "station", station.openGate);
  ASSERT_TRUE(waitUntil([&] { return sounds_.opens("station") == 1; })) << "the open never reached the station";

  // The device's thread, rendering the station's four seconds block by block. Only the API is
  // locked meanwhile, so it waits for the tone's decoder directly rather than through the fixture.
  auto rendering = std::async(std::launch::async, [&] {
    for (int64_t block = 0; block < kOpenBlocks; ++block) {
      if (!waitUntil([&] { return stream->bufferedFrames() >= static_cast<std::size_t>(kBlockFrames); })) return false;
      output_->advance(static_cast<std::size_t>(kBlockFrames));
    }
    return true;
  });
  // Bounds the wait for a render held up by the open; either way the open is let go after it.
  const bool renderedDuringOpen = rendering.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(renderedDuringOpen) << "the render waited for the open";
  EXPECT_EQ(sounds_.opens("station"), 1);
  EXPECT_EQ(open.finish(), FMODEX_OK);
  ASSERT_TRUE(rendering.get()) << "the tone's decoder fell behind";

  const std::vector<float> captured = takeCaptured();
  ASSERT_EQ(captured.size(), static_cast<std::size_t>(2 * kOpenFrames));
  for (int64_t block = 0; block < kOpenBlocks; ++block) {
    const auto first = captured.begin() + 2 * block * kBlockFrames;
    const float peak = std::fabs(*std::max_element(first, first + 2 * kBlockFrames,
                                                   [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    ASSERT_GT(peak, 0.5f) << "block " << block << " is silent";
  }
  expectTone(captured, playing, kBlockFrames, 1.0f, 0, static_cast<std::size_t>(kOpenFrames));
}

}  // namespace
}  // namespace enginetest
