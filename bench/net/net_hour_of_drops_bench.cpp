// Prints what an hour of a station costs when its connection drops every 5 minutes of audio. The
// station plays through the exported API to a manually clocked output that renders as fast as the
// engine decodes; only the reconnect's own waits (0.5 s after each drop) take real time. The
// loopback station keeps to the audio's time and serves again at once after each drop. Figures:
// the audio played, wall and CPU time, the resident memory and thread count once the sound is
// back after each drop, and whether memory stays flat and the threads do not grow.
//   net_hour_of_drops_bench [minutes of audio, a multiple of 5, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "bench_tone.h"
#include "clocked_playing.h"
#include "clocked_station.h"
#include "output/silent_output.h"
#include "play_clock.h"
#include "process_figures.h"
#include "shared_device.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int64_t kDropEveryFrames = int64_t{5} * 60 * kRate;
// Where the memory is sampled after a drop: the drained old connection's audio is long played.
constexpr int64_t kSampleAfterDropFrames = int64_t{30} * kRate;
// Flat memory: the last sample at most this far above the first. Absolute, as most of the
// process is the bench's own and a share of it would hide a leak.
constexpr int64_t kFlatSlackKiB = 256;

struct DropSample {
  double audioMinutes = 0;
  int connections = 0;
  double loudShare = 0;  // of the frames since the drop
  double longestWaitMs = 0;  // real time, for the stream's audio since the drop: the reconnect
  ProcessSample process;
};

double minutesOf(int64_t frames) { return static_cast<double>(frames) / kRate / 60; }

void printSamples(const std::vector<DropSample>& samples) {
  std::printf("%5s %12s %12s %12s %14s %10s %8s\n", "drop", "audio (min)", "connections", "sound after",
              "longest wait", "RSS KiB", "threads");
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const DropSample& s = samples[k];
    std::printf("%5zu %12.2f %12d %11.1f%% %11.0f ms %10lld %8d\n", k + 1, s.audioMinutes, s.connections,
                s.loudShare * 100, s.longestWaitMs, static_cast<long long>(s.process.residentKiB), s.process.threads);
  }
}

// From the second sample to the last: what each drop adds once the first reconnect has settled.
double laterGrowthPerDropKiB(const std::vector<DropSample>& samples) {
  if (samples.size() < 3) return 0;
  const int64_t growth = samples.back().process.residentKiB - samples[1].process.residentKiB;
  return static_cast<double>(growth) / static_cast<double>(samples.size() - 2);
}

void printVerdicts(const std::vector<DropSample>& samples) {
  const ProcessSample first = samples.front().process;
  const ProcessSample last = samples.back().process;
  int64_t maxResident = 0;
  int maxThreads = 0;
  for (const DropSample& s : samples) {
    maxResident = std::max(maxResident, s.process.residentKiB);
    maxThreads = std::max(maxThreads, s.process.threads);
  }
  const int64_t growth = last.residentKiB - first.residentKiB;
  std::printf("resident memory after the drops: first %lld KiB, last %lld KiB, max %lld KiB (peak VmHWM %lld KiB)\n",
              static_cast<long long>(first.residentKiB), static_cast<long long>(last.residentKiB),
              static_cast<long long>(maxResident), static_cast<long long>(peakResidentKiB()));
  std::printf("threads after the drops: first %d, last %d, max %d\n", first.threads, last.threads, maxThreads);
  std::printf("flat memory: %s (last %+lld KiB from the first, allowed up to +%lld KiB; %+.1f KiB a drop over "
              "the drops after the second)\n",
              growth <= kFlatSlackKiB ? "yes" : "NO", static_cast<long long>(growth),
              static_cast<long long>(kFlatSlackKiB), laterGrowthPerDropKiB(samples));
  std::printf("no thread growth: %s (max %d against %d after the first drop)\n",
              maxThreads <= first.threads ? "yes" : "NO", maxThreads, first.threads);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  const int drops = minutes / 5;
  if (drops < 1) {
    std::printf("usage: net_hour_of_drops_bench [minutes of audio, a multiple of 5]\n");
    return 2;
  }
  const std::string mp3 = toneMp3(60);
  if (mp3.empty()) {
    std::printf("hour of drops: skipped (needs sox and lame)\n");
    return 0;
  }
  PlayClock clock(kRate);
  LoudnessCount loudness;
  std::unique_ptr<audioengine::SilentOutput> output = audioengine::testing::manualStereoOutput(
      kRate, [&](const float* frames, std::size_t count) { loudness.render(frames, count); });
  audioengine::testing::DeviceCounts devices;
  audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output, devices));
  ClockedStation station(mp3, clock);

  const ProcessSample beforePlaying = sampleProcess();
  FmodexHandle system = 0;
  FmodexHandle sound = 0;
  FmodexHandle channel = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);
  if (FMOD_System_CreateStream(system, station.url().c_str(), 0, nullptr, &sound) != FMODEX_OK ||
      FMOD_System_PlaySound(system, 0, sound, 0, &channel) != FMODEX_OK) {
    std::printf("hour of drops: the station did not open\n");
    return 1;
  }

  const Clock::time_point wallStart = Clock::now();
  const double cpuStart = processCpuSeconds();
  Clock::duration waitedForAudio{};
  Clock::duration longestWaitSinceDrop{};
  std::vector<DropSample> samples;
  int dropsMade = 0;
  int64_t sampleAt = -1;  // the clock's frame of the sample after the latest drop, -1 when taken
  int64_t loudAtDrop = 0;
  bool stalled = false;
  while (static_cast<int>(samples.size()) < drops) {
    Clock::duration waited{};
    const bool ready = waitForBlock(sound, waited);
    waitedForAudio += waited;
    longestWaitSinceDrop = std::max(longestWaitSinceDrop, waited);
    if (!ready) {
      stalled = true;
      break;
    }
    output->advance(kBlockFrames);
    clock.advance(kBlockFrames);
    const int64_t now = clock.frames();
    if (sampleAt < 0 && now >= (dropsMade + 1) * kDropEveryFrames) {
      station.dropAndComeBack();
      ++dropsMade;
      sampleAt = now + kSampleAfterDropFrames;
      loudAtDrop = loudness.loudFrames();
      longestWaitSinceDrop = {};
    } else if (sampleAt >= 0 && now >= sampleAt) {
      const double loudShare = static_cast<double>(loudness.loudFrames() - loudAtDrop) / kSampleAfterDropFrames;
      const double longestWaitMs = std::chrono::duration<double, std::milli>(longestWaitSinceDrop).count();
      samples.push_back({minutesOf(now), station.connections(), loudShare, longestWaitMs, sampleProcess()});
      sampleAt = -1;
    }
  }
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  const double cpuSeconds = processCpuSeconds() - cpuStart;
  uint32_t positionMs = 0;
  FMOD_Channel_GetPosition(channel, &positionMs, FMODEX_TIMEUNIT_MS);
  FMOD_Sound_Release(sound);
  FMOD_System_Release(system);
  audioengine::hooks::setOutputFactory({});

  const double audioHours = static_cast<double>(clock.frames()) / kRate / 3600;
  const double stationCpu = station.servingCpuSeconds();
  std::printf("A 128 kbit/s MP3 station dropping every 5 min of audio, coming back at once; %zu-frame blocks\n",
              kBlockFrames);
  if (stalled) {
    std::printf("the sound stopped after %.2f min of audio (no audio for %lld s, or the stream ended)\n",
                minutesOf(clock.frames()), static_cast<long long>(kStreamPatience.count()));
  }
  std::printf("audio played: %.3f h (%.2f min; the channel's position %.2f min), %d connections\n", audioHours,
              minutesOf(clock.frames()), positionMs / 60000.0, station.connections());
  std::printf("wall: %.1f s (%.0fx real time), of it waiting for the stream's audio: %.1f s\n", wallSeconds,
              audioHours * 3600 / wallSeconds, std::chrono::duration<double>(waitedForAudio).count());
  std::printf("CPU: %.2f s in all, %.2f s per hour of audio; the station's serving %.2f s of it, so the engine "
              "and the render loop %.2f s per hour of audio\n",
              cpuSeconds, cpuSeconds / audioHours, stationCpu, (cpuSeconds - stationCpu) / audioHours);
  if (samples.empty()) return 1;
  std::printf("before the station opened: %lld KiB resident, %d threads\n",
              static_cast<long long>(beforePlaying.residentKiB), beforePlaying.threads);
  printSamples(samples);
  printVerdicts(samples);
  return stalled ? 1 : 0;
}
