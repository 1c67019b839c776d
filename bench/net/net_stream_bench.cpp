// Prints what a station stream costs: the time from opening to the first audio bytes on loopback
// (and, through the exported API, to the first audible sample), the reader's CPU time per hour of
// a 128 kbit/s station, and the memory of an open stream.
//   net_stream_bench [seconds of the CPU window, default 10]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_hooks.h"
#include "bench_tone.h"
#include "first_sound.h"
#include "api/fmodex.h"
#include "loopback_station.h"
#include "base/tag_list.h"
#include "net/net_byte_source.h"
#include "output/silent_output.h"
#include "process_figures.h"

using namespace audioengine;
using net::testing::audioBytes;
using net::testing::icyInterleave;
using net::testing::LoopbackStation;
using net::testing::metadataBlock;
using net::testing::StationClient;
using Clock = std::chrono::steady_clock;

// Live heap bytes, to tell what one open stream holds.
static std::atomic<long long> liveHeapBytes{0};

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  liveHeapBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  liveHeapBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kKbps = 128;
constexpr std::size_t kBytesPerSecond = kKbps * 1000 / 8;
constexpr std::size_t kMetaint = 16000;

const std::string kHeaders =
    "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\nicy-br:128\r\n"
    "icy-genre:Bench\r\nicy-name:Bench Station\r\nicy-metaint:16000\r\n\r\n";

// A live station: Icecast's 64 KB burst on connect, then real time, a new title every interval.
void playLive(StationClient& client, double seconds) {
  const std::size_t total = static_cast<std::size_t>(seconds * kBytesPerSecond) + 65536;
  std::vector<std::string> blocks;
  for (std::size_t k = 0; k * kMetaint < total; ++k) {
    blocks.push_back(metadataBlock("StreamTitle='Artist " + std::to_string(k) + " - Don't Stop';"));
  }
  const std::string wire = icyInterleave(audioBytes(0, total), kMetaint, blocks);
  if (!client.send(kHeaders) || !client.send(wire.substr(0, 65536))) return;
  const Clock::time_point start = Clock::now();
  constexpr std::size_t kPiece = kBytesPerSecond / 10;
  for (std::size_t at = 65536, k = 1; at < wire.size(); at += kPiece, ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * k));
    if (!client.send(wire.substr(at, kPiece))) return;
  }
}

struct StationProcess {
  pid_t pid = -1;
  uint16_t port = 0;
};

// A station in a child process, so that neither its CPU time nor its memory is counted. Forked
// while this process runs no other thread.
StationProcess startStationProcess(double seconds) {
  StationProcess station;
  int ports[2];
  if (pipe(ports) != 0) return station;
  station.pid = fork();
  if (station.pid == 0) {
    close(ports[0]);
    LoopbackStation server([&](StationClient& client) { playLive(client, seconds); });
    const uint16_t port = server.port();
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 5));
    _exit(0);
  }
  close(ports[1]);
  if (read(ports[0], &station.port, sizeof station.port) != sizeof station.port) station.port = 0;
  close(ports[0]);
  return station;
}

void stopStationProcess(const StationProcess& station) {
  if (station.pid <= 0) return;
  kill(station.pid, SIGTERM);
  waitpid(station.pid, nullptr, 0);
}

std::string urlOf(const StationProcess& station) { return "http://127.0.0.1:" + std::to_string(station.port) + "/"; }

void measureReaderCpu(double seconds) {
  const StationProcess station = startStationProcess(seconds);
  TagList tags;
  const double cpuBefore = processCpuSeconds();
  const Clock::time_point start = Clock::now();
  std::unique_ptr<StationByteSource> source = openNetworkByteSource(urlOf(station), tags);
  std::size_t bytes = 0;
  if (source) {
    // As once a decoder is open: a read waits out the station's pauses between sends.
    source->openingDone();
    // Reads like a decoder: small pieces as they are needed, never ahead of real time by much.
    char buffer[4096];
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
      const std::size_t n = source->read(buffer, sizeof buffer);
      if (n == 0) break;
      bytes += n;
    }
    source.reset();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = processCpuSeconds() - cpuBefore;
  stopStationProcess(station);
  std::printf("reader CPU at %d kbit/s: %.3f ms over %.1f s (%zu bytes) -> %.2f s of CPU per hour (%.4f %% of a core)\n",
              kKbps, cpu * 1000, wall, bytes, cpu / wall * 3600, cpu / wall * 100);
}

void measureOpenToFirstBytes() {
  LoopbackStation station([](StationClient& client) { playLive(client, 2); });
  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    TagList tags;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<ByteSource> source = openNetworkByteSource(station.url(), tags);
    char buffer[4096];
    if (!source || source->read(buffer, sizeof buffer) == 0) {
      std::printf("open to first bytes: station did not play\n");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("open to first audio bytes on loopback (Icecast-like burst, 0.5 s start buffer): median %.2f ms, max %.2f ms (%zu runs)\n",
              ms[ms.size() / 2], ms.back(), ms.size());
}

void measureMemory() {
  const StationProcess station = startStationProcess(10);
  constexpr int kStreams = 10;
  std::vector<std::unique_ptr<TagList>> tags;
  std::vector<std::unique_ptr<ByteSource>> sources;
  for (int i = 0; i < kStreams; ++i) tags.push_back(std::make_unique<TagList>());
  malloc_trim(0);
  const long long heapBefore = liveHeapBytes;
  const long rssBefore = sampleProcess().residentKiB;
  for (int i = 0; i < kStreams; ++i) {
    sources.push_back(openNetworkByteSource(urlOf(station), *tags[i]));
    char byte;
    if (!sources.back() || sources.back()->read(&byte, 1) == 0) {
      std::printf("memory: station did not play\n");
      break;
    }
  }
  if (sources.size() == kStreams && sources.back()) {
    // Let every buffer take in the station's burst and a title.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const long long heap = liveHeapBytes - heapBefore;
    const long rss = sampleProcess().residentKiB - rssBefore;
    std::printf("memory of an open net stream (buffer filled, tags included): heap %.1f KB, resident %.1f KB "
                "(mean of %d; the reader thread's stack is reserved, not resident)\n",
                heap / 1024.0 / kStreams, static_cast<double>(rss) / kStreams, kStreams);
  }
  sources.clear();
  stopStationProcess(station);
}

// The whole path a Station click takes: CreateStream (connect, headers, start buffer, format
// sniffing, decoder open), PlaySound, and the first non-zero sample the output renders.
void measureThroughApi() {
  const std::string mp3 = toneMp3(10);
  if (mp3.empty()) {
    std::printf("CreateStream to first audible sample: skipped (needs sox and lame)\n");
    return;
  }
  const std::string wire = icyInterleave(mp3, kMetaint, {metadataBlock("StreamTitle='Bench - Tone';")});
  LoopbackStation station([&](StationClient& client) {
    if (!client.send(kHeaders) || !client.send(wire.substr(0, 65536))) return;
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 65536, k = 1; at < wire.size(); at += kBytesPerSecond / 10, ++k) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * k));
      if (!client.send(wire.substr(at, kBytesPerSecond / 10))) return;
    }
  });
  FirstSound firstSound;
  FmodexHandle system = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);
  std::vector<double> createMs;
  std::vector<double> audibleMs;
  for (int i = 0; i < 10; ++i) {
    const FirstSound::Press press = firstSound.press(system, station.url());
    if (!press.opened) {
      std::printf("CreateStream to first audible sample: the station did not open\n");
      break;
    }
    createMs.push_back(press.createMs);
    if (press.audibleMs) audibleMs.push_back(*press.audibleMs);
  }
  FMOD_System_Release(system);
  if (createMs.empty() || audibleMs.empty()) return;
  std::sort(createMs.begin(), createMs.end());
  std::sort(audibleMs.begin(), audibleMs.end());
  std::printf("CreateStream of a loopback MP3 station: median %.2f ms; CreateStream to first audible sample: "
              "median %.2f ms, max %.2f ms (%zu runs, goal under 300 ms)\n",
              createMs[createMs.size() / 2], audibleMs[audibleMs.size() / 2], audibleMs.back(), audibleMs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const double cpuWindow = argc > 1 ? std::atof(argv[1]) : 10.0;
  // The forked stations first, while this process runs no other thread.
  measureReaderCpu(cpuWindow > 0 ? cpuWindow : 10.0);
  measureMemory();
  measureOpenToFirstBytes();
  measureThroughApi();
  return 0;
}
