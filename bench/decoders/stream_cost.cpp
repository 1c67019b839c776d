// Prints, for each format read through FFmpeg, libopenmpt or libgme: the heap one open stream holds
// (created and buffered, not playing), and how long CreateStream takes on a file of about 100 MB
// (it must not read the whole file first). Asserts nothing about time.
//   stream_cost   (needs sox, ffmpeg, wavpack, mpcenc)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "output/silent_output.h"

namespace {

using Clock = std::chrono::steady_clock;
using audioengine::SilentOutput;

bool run(const std::string& command) { return std::system(("{ " + command + "\n} >/dev/null 2>&1").c_str()) == 0; }

struct Format {
  const char* name;
  const char* encode;  // $IN (a WAV) to $OUT
};

const Format kFormats[] = {
    {"AAC in M4A", "ffmpeg -y -i $IN -c:a aac -b:a 128k -f mp4 $OUT"},
    {"AAC in ADTS", "ffmpeg -y -i $IN -c:a aac -b:a 128k -f adts $OUT"},
    {"ALAC", "ffmpeg -y -i $IN -c:a alac -f mp4 $OUT"},
    {"WMA v2", "ffmpeg -y -i $IN -c:a wmav2 -b:a 128k -f asf $OUT"},
    {"AIFF 24-bit", "ffmpeg -y -i $IN -c:a pcm_s24be -f aiff $OUT"},
    {"WavPack", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT"},
    {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT"},
    {"TTA", "ffmpeg -y -i $IN -c:a tta -f tta $OUT"},
    {"WAV A-law", "sox $IN -t wav -e a-law $OUT"},
    {"WAV IMA ADPCM", "sox $IN -t wav -e ima-adpcm $OUT"},
    {"WAV MS ADPCM", "sox $IN -t wav -e ms-adpcm $OUT"},
    {"WAV GSM 6.10", "sox $IN -r 8000 -c 1 -t wav -e gsm-full-rate $OUT"},
    {"WAV G.722", "ffmpeg -y -i $IN -ar 16000 -ac 1 -c:a g722 -f wav $OUT"},
    {"WAV G.726 32k", "ffmpeg -y -i $IN -ar 8000 -ac 1 -c:a g726 -b:a 32k -f wav $OUT"},
    {"ASF G.723.1", "ffmpeg -y -i $IN -ar 8000 -ac 1 -c:a g723_1 -b:a 6300 -f asf $OUT"},
    {"MP2 256k", "ffmpeg -y -i $IN -c:a mp2 -b:a 256k -f mp2 $OUT"},
    {"module (MOD)", "cp " ZVONLET_BENCH_MODULE " $OUT"},
    {"game NSF", "cp " ZVONLET_BENCH_GAME_MUSIC "/test.nsf $OUT"},
    {"game VGZ", "cp " ZVONLET_BENCH_GAME_MUSIC "/test.vgz $OUT"},
};

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct ManualSystem {
  FmodexHandle system = 0;
  ManualSystem() {
    audioengine::hooks::setOutputFactory([] {
      SilentOutput::Options options;
      options.clock = SilentOutput::Clock::Manual;
      return std::make_unique<SilentOutput>(options);
    });
    FMOD_System_Create(&system);
    FMOD_System_Init(system, 1, 0, nullptr);
    audioengine::hooks::setOutputFactory({});
  }
  ~ManualSystem() { FMOD_System_Release(system); }
};

// Heap per stream, 20 streams of the file, each waited on until its ring is filled.
double kibPerStream(const std::string& file) {
  constexpr int kStreams = 20;
  ManualSystem engine;
  std::vector<FmodexHandle> sounds;
  const std::size_t before = heapInUse();
  for (int i = 0; i < kStreams; ++i) {
    FmodexHandle sound = 0;
    if (FMOD_System_CreateStream(engine.system, file.c_str(), 0, nullptr, &sound) != FMODEX_OK) break;
    sounds.push_back(sound);
  }
  // A resampled stream's ring stops a little short of full: wait until each stops growing.
  for (FmodexHandle sound : sounds) {
    audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (std::size_t before = 0; Clock::now() < deadline && !stream->decodingDone();) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::size_t now = stream->bufferedFrames();
      if (now > 0 && now == before) break;
      before = now;
    }
  }
  const double kib = sounds.empty() ? -1 : static_cast<double>(heapInUse() - before) / sounds.size() / 1024.0;
  for (FmodexHandle sound : sounds) FMOD_Sound_Release(sound);
  return kib;
}

// Median CreateStream time in milliseconds of 5, from a cold system each time.
double createStreamMs(const std::string& file) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    ManualSystem engine;
    FmodexHandle sound = 0;
    const auto start = Clock::now();
    const bool created = FMOD_System_CreateStream(engine.system, file.c_str(), 0, nullptr, &sound) == FMODEX_OK;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!created) return -1;
    FMOD_Sound_Release(sound);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Grows the file to about 100 MB: formats that are streams of frames by repeating them, the
// others by encoding that much audio.
std::string largeFile(const Format& format, const std::string& dir, const std::string& small) {
  const std::string large = dir + "/large";
  const std::string name = format.name;
  if (name.find("ADTS") != std::string::npos || name.rfind("MP2", 0) == 0) {
    run("rm -f " + large + "; while [ $(stat -c %s " + large + " 2>/dev/null || echo 0) -lt 100000000 ]; do cat " +
        small + " " + small + " " + small + " " + small + " >> " + large + "; done");
    return large;
  }
  // Modules and game music are small by nature.
  if (name.rfind("module", 0) == 0 || name.rfind("game", 0) == 0) return {};
  const std::uintmax_t bytes = std::filesystem::file_size(small);
  const double seconds = 30.0 * 100e6 / static_cast<double>(bytes);  // the small file holds 30 s
  // The speech codecs keep so few bytes a second that 100 MB would be days of audio.
  if (seconds > 4 * 3600) return {};
  const std::string env = "IN=" + dir + "/long.wav OUT=" + large + "; ";
  if (!run("sox -R -n -r 44100 -c 2 -b 16 " + dir + "/long.wav synth " + std::to_string(seconds) +
           " sine 220 pinknoise gain -6") ||
      !run(env + format.encode)) {
    return {};
  }
  return large;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/stream-cost-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string in = dir + "/in.wav";
  if (!run("sox -R -n -r 44100 -c 2 -b 16 " + in + " synth 30 sine 220 pinknoise gain -6")) return 1;
  std::printf("per format: heap of one open stream (KiB, mean of 20, ring filled), and CreateStream on ~100 MB\n");
  std::printf("%-14s %10s %12s %12s\n", "format", "KiB", "100 MB file", "CreateStream");
  for (const Format& format : kFormats) {
    const std::string small = dir + "/small";
    if (!run("IN=" + in + " OUT=" + small + "; " + format.encode)) {
      std::printf("%-14s encoder failed\n", format.name);
      continue;
    }
    const double kib = kibPerStream(small);
    const std::string large = largeFile(format, dir, small);
    if (large.empty()) {
      std::printf("%-14s %10.0f %12s %12s\n", format.name, kib, "-", "-");
      continue;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(large)) / 1e6;
    std::printf("%-14s %10.0f %9.0f MB %9.2f ms\n", format.name, kib, mb, createStreamMs(large));
    std::filesystem::remove(large);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
