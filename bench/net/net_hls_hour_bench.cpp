// Prints what an hour of a live HLS station costs in memory, threads and connections. The station
// plays through the exported API to a manually clocked output that renders as fast as the engine
// decodes, a second of audio for each reload of the playlist; the loopback station's window moves
// on with that clock, so an hour of segments and reloads passes in minutes (see
// clocked_hls_station.h). Over https by default, through the tests' TLS front door, as most HLS
// stations are served. Figures: the audio played, wall and CPU time, the resident memory, threads
// and connections after a minute and every 5 minutes of audio, the connections opened per minute
// once playing, and whether memory and threads stay flat.
//   net_hls_hour_bench [minutes of audio, default 60] [http]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "bench_tone.h"
#include "clocked_hls_station.h"
#include "clocked_playing.h"
#include "net/host_resolver.h"
#include "net/tls_gnutls.h"
#include "output/silent_output.h"
#include "play_clock.h"
#include "process_figures.h"
#include "shared_device.h"
#include "test_authority.h"
#include "tls_front_door.h"

namespace {

using Clock = std::chrono::steady_clock;
using audioengine::net::testing::TestAuthority;
using audioengine::net::testing::TlsFrontDoor;

constexpr int kRate = 44100;
// Samples once the first minute has settled the stream, then every 5 minutes of audio.
constexpr int64_t kFirstSampleFrames = int64_t{60} * kRate;
constexpr int64_t kSampleEveryFrames = int64_t{5} * 60 * kRate;
constexpr const char* kTlsHost = "hls.test";
// Flat memory: the last sample at most this far above the first (absolute, as most of the
// process is the bench's own and a share of it would hide a leak).
constexpr int64_t kFlatSlackKiB = 256;

struct Sample {
  double audioMinutes = 0;
  double wallSeconds = 0;
  int reloads = 0;
  int segments = 0;
  int connections = 0;
  int handshakes = 0;
  double loudShare = 0;  // of the frames since the sample before
  ProcessSample process;
};

// The station behind TLS: its front door, the authority the engine is to trust for it.
struct HttpsFront {
  TestAuthority authority;
  TlsFrontDoor door;
  explicit HttpsFront(uint16_t stationPort) : door(authority.issue(kTlsHost), stationPort) {}
};

audioengine::NetOptions trustingTheFront(const HttpsFront& front) {
  audioengine::NetOptions options;
  options.resolver = [](const std::string& host, uint16_t port) {
    return host == kTlsHost ? audioengine::net::resolveWithSystem("127.0.0.1", port)
                            : std::vector<audioengine::net::ResolvedAddress>();
  };
  options.tls = audioengine::net::gnutlsTrusting(front.authority.certificatePem());
  return options;
}

void printSamples(const std::vector<Sample>& samples) {
  std::printf("%12s %8s %8s %9s %12s %11s %8s %10s %8s\n", "audio (min)", "wall (s)", "reloads", "segments",
              "connections", "handshakes", "sound", "RSS KiB", "threads");
  for (const Sample& s : samples) {
    std::printf("%12.1f %8.1f %8d %9d %12d %11d %7.1f%% %10lld %8d\n", s.audioMinutes, s.wallSeconds, s.reloads,
                s.segments, s.connections, s.handshakes, s.loudShare * 100,
                static_cast<long long>(s.process.residentKiB), s.process.threads);
  }
}

void printVerdicts(const std::vector<Sample>& samples, bool https) {
  const Sample& first = samples.front();
  const Sample& last = samples.back();
  int64_t maxResident = 0;
  int maxThreads = 0;
  for (const Sample& s : samples) {
    maxResident = std::max(maxResident, s.process.residentKiB);
    maxThreads = std::max(maxThreads, s.process.threads);
  }
  const double minutes = last.audioMinutes - first.audioMinutes;
  const int opened = (https ? last.handshakes - first.handshakes : last.connections - first.connections);
  std::printf("connections opened from %.0f to %.0f min of audio: %d (%.3f a minute, goal at most 1); "
              "%.2f reloads and %.2f segments a connection\n",
              first.audioMinutes, last.audioMinutes, opened, minutes > 0 ? opened / minutes : 0.0,
              static_cast<double>(last.reloads) / std::max(1, last.connections),
              static_cast<double>(last.segments) / std::max(1, last.connections));
  const int64_t growth = last.process.residentKiB - first.process.residentKiB;
  std::printf("resident memory: first %lld KiB, last %lld KiB, max %lld KiB (peak VmHWM %lld KiB)\n",
              static_cast<long long>(first.process.residentKiB), static_cast<long long>(last.process.residentKiB),
              static_cast<long long>(maxResident), static_cast<long long>(peakResidentKiB()));
  std::printf("flat memory: %s (last %+lld KiB from the first, allowed up to +%lld KiB)\n",
              growth <= kFlatSlackKiB ? "yes" : "NO", static_cast<long long>(growth),
              static_cast<long long>(kFlatSlackKiB));
  std::printf("no thread growth: %s (first %d, last %d, max %d)\n", maxThreads <= first.process.threads ? "yes" : "NO",
              first.process.threads, last.process.threads, maxThreads);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  const bool https = !(argc > 2 && std::strcmp(argv[2], "http") == 0);
  if (minutes < 10) {
    std::printf("usage: net_hls_hour_bench [minutes of audio, at least 10] [http]\n");
    return 2;
  }
  // Segments enough for the whole run, the window at its start included, so none comes round again.
  std::vector<std::string> segments = toneTsSegments(minutes * 60 + 30);
  if (segments.empty()) {
    std::printf("HLS hour: skipped (needs ffmpeg)\n");
    return 0;
  }
  PlayClock clock(kRate);
  LoudnessCount loudness;
  std::unique_ptr<audioengine::SilentOutput> output = audioengine::testing::manualStereoOutput(
      kRate, [&](const float* frames, std::size_t count) { loudness.render(frames, count); });
  audioengine::testing::DeviceCounts devices;
  audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output, devices));
  ClockedHlsStation station(std::move(segments), clock);
  std::optional<HttpsFront> front;
  std::string url = station.playlistUrl();
  if (https) {
    front.emplace(station.port());
    audioengine::hooks::setNetOptions(trustingTheFront(*front));
    url = front->door.url(kTlsHost, "/live.m3u8");
  }

  const ProcessSample beforePlaying = sampleProcess();
  FmodexHandle system = 0;
  FmodexHandle sound = 0;
  FmodexHandle channel = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);
  if (FMOD_System_CreateStream(system, url.c_str(), 0, nullptr, &sound) != FMODEX_OK ||
      FMOD_System_PlaySound(system, 0, sound, 0, &channel) != FMODEX_OK) {
    std::printf("HLS hour: the station did not open (%s)\n", url.c_str());
    return 1;
  }

  const Clock::time_point wallStart = Clock::now();
  const double cpuStart = processCpuSeconds();
  const int64_t endFrames = int64_t{minutes} * 60 * kRate;
  Clock::duration waitedForAudio{};
  std::vector<Sample> samples;
  int64_t loudAtSample = 0;
  int64_t sampleAt = kFirstSampleFrames;
  int64_t lastSampleAt = 0;
  bool stalled = false;
  while (clock.frames() < endFrames) {
    // A second of audio for every reload (the open's read included), as at a station whose
    // target duration is its segments' length.
    const Clock::time_point reloadWaitStart = Clock::now();
    const bool reloaded = station.waitForReloads(static_cast<int>(clock.frames() / kRate) + 1, kStreamPatience);
    Clock::duration waited{};
    const bool ready = reloaded && waitForBlock(sound, waited);
    waitedForAudio += Clock::now() - reloadWaitStart;
    if (!ready) {
      stalled = true;
      break;
    }
    output->advance(kBlockFrames);
    clock.advance(kBlockFrames);
    const int64_t now = clock.frames();
    if (now >= sampleAt || now >= endFrames) {
      const double loudShare = static_cast<double>(loudness.loudFrames() - loudAtSample) / (now - lastSampleAt);
      loudAtSample = loudness.loudFrames();
      lastSampleAt = now;
      sampleAt = (now / kSampleEveryFrames + 1) * kSampleEveryFrames;
      samples.push_back({static_cast<double>(now) / kRate / 60,
                         std::chrono::duration<double>(Clock::now() - wallStart).count(), station.reloads(),
                         station.segmentsServed(), station.connections(), front ? front->door.handshakes() : 0,
                         loudShare, sampleProcess()});
    }
  }
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  const double cpuSeconds = processCpuSeconds() - cpuStart;
  FMOD_Sound_Release(sound);
  FMOD_System_Release(system);
  audioengine::hooks::setOutputFactory({});

  const double audioMinutes = static_cast<double>(clock.frames()) / kRate / 60;
  std::printf("A live HLS station of one-second MPEG-TS segments (AAC 128 kbit/s) over %s, on a manual clock; "
              "%zu-frame blocks\n",
              https ? "https" : "http", kBlockFrames);
  if (stalled) {
    std::printf("the sound stopped after %.2f min of audio (no audio for %lld s, or the stream ended)\n",
                audioMinutes, static_cast<long long>(kStreamPatience.count()));
  }
  std::printf("audio played: %.2f min; %d reloads, %d segments, %d connections (%d TLS handshakes)\n", audioMinutes,
              station.reloads(), station.segmentsServed(), station.connections(),
              front ? front->door.handshakes() : 0);
  std::printf("wall: %.1f s (%.0fx real time), of it waiting for the next reload or the stream's audio: %.1f s\n",
              wallSeconds, audioMinutes * 60 / wallSeconds, std::chrono::duration<double>(waitedForAudio).count());
  std::printf("CPU: %.2f s in all (the station, its TLS and the render loop included), %.2f s per hour of audio\n",
              cpuSeconds, cpuSeconds * 60 / audioMinutes);
  std::printf("before the station opened: %lld KiB resident, %d threads (the station's and TLS door's included "
              "below)\n",
              static_cast<long long>(beforePlaying.residentKiB), beforePlaying.threads);
  if (samples.size() < 2) return 1;
  printSamples(samples);
  printVerdicts(samples, https);
  return stalled ? 1 : 0;
}
