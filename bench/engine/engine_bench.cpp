// Prints the engine core's figures; asserts nothing about time.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Works on a copy. For an even count it takes the upper of the two middle values: of 400, the one
// at index 200. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Owns a folder named after the process id, so two runs at once don't write over each other's
// files. The destructor deletes it with all its contents, so the object must outlive every use of
// a path it handed out.
struct Fixtures {
  std::filesystem::path folder;
  Fixtures() {
    folder = std::filesystem::temp_directory_path() / ("engine-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  ~Fixtures() { std::filesystem::remove_all(folder); }

  // A 60 s stereo tone in the given format, or empty when the encoder is missing.
  std::string make(const std::string& extension) const {
    const std::string wav = (folder / "tone.wav").string();
    // The WAV is the source of every other format, so it is made on the first call, whatever that
    // call asks for, and reused afterwards.
    if (!std::filesystem::exists(wav)) {
      run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 sine 440 sine 660 vol 0.5");
    }
    const std::string out = (folder / ("tone." + extension)).string();
    if (extension == "wav") return wav;
    if (std::filesystem::exists(out)) return out;
    // An extension not listed here runs the shell's false, which fails, so the caller gets an
    // empty path as for a failed encoder.
    const std::string command = extension == "mp3"    ? "lame --quiet -b 128 '" + wav + "' '" + out + "'"
                                : extension == "flac" ? "flac --silent -o '" + out + "' '" + wav + "'"
                                : extension == "ogg"  ? "oggenc --quiet -o '" + out + "' '" + wav + "'"
                                : extension == "opus" ? "opusenc --quiet '" + wav + "' '" + out + "'"
                                : extension == "spx"  ? "speexenc --quiet '" + wav + "' '" + out + "'"
                                                      : std::string("false");
    return run(command) ? out : std::string();
  }

  // Only an exit status of 0 counts as success. The command's own output is dropped so that it
  // doesn't mix with the printed figures.
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
};

// A system on a manually clocked output, so the bench decides when the audible window moves.
struct ManualSystem {
  FmodexHandle system = 0;
  SilentOutput* output = nullptr;
  ManualSystem() {
    // The factory is installed only around create and init: the output has to be made by then, and
    // systems created later don't get this one, whose lambda holds a pointer to this object.
    audioengine::hooks::setOutputFactory([this] {
      SilentOutput::Options options;
      options.clock = SilentOutput::Clock::Manual;
      auto created = std::make_unique<SilentOutput>(options);
      // Ownership goes out with the returned pointer; this raw copy is just for advancing the
      // clock and must not be used once the system is released.
      output = created.get();
      return created;
    });
    FMOD_System_Create(&system);
    FMOD_System_Init(system, 1, 0, nullptr);
    audioengine::hooks::setOutputFactory({});
  }
  ~ManualSystem() { FMOD_System_Release(system); }
};

// Compares two kinds of call: the first after the clock has moved on, and repeats while it stands
// still. Each bin count gets a system of its own, released at the end of its pass.
void spectrumFigures(const std::string& file) {
  std::printf("\n== GetSpectrum (one call; goal for a cached call: under 20 us)\n");
  for (int bins : {512, 8192}) {
    ManualSystem engine;
    FmodexHandle sound = 0;
    FmodexHandle channel = 0;
    if (FMOD_System_CreateStream(engine.system, file.c_str(), 0, nullptr, &sound) != FMODEX_OK ||
        FMOD_System_PlaySound(engine.system, 0, sound, 0, &channel) != FMODEX_OK) {
      std::printf("cannot play %s\n", file.c_str());
      return;
    }
    std::vector<float> values(static_cast<std::size_t>(bins));
    std::vector<double> fresh;
    std::vector<double> cached;
    for (int round = 0; round < 400; ++round) {
      // Let the decoder keep ahead so every round has sound; then one mixing block becomes audible.
      audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
      while (stream->bufferedFrames() < 256 && !stream->decodingDone()) std::this_thread::yield();
      // 400 rounds of 256 frames are 102400 frames, about 2.3 s at 44.1 kHz, so the 60 s tone
      // doesn't run out.
      engine.output->advance(256);
      auto started = Clock::now();
      FMOD_Channel_GetSpectrum(channel, values.data(), bins, 0, 3);
      fresh.push_back(microseconds(Clock::now() - started));
      // The output isn't advanced between these polls, so they ask for the same moment again. Ten
      // a round give 4000 cached samples against 400 fresh ones.
      for (int poll = 0; poll < 10; ++poll) {
        started = Clock::now();
        FMOD_Channel_GetSpectrum(channel, values.data(), bins, 0, 3);
        cached.push_back(microseconds(Clock::now() - started));
      }
    }
    std::printf("%5d bins, Hanning: fresh %.1f us, cached %.2f us (medians of %zu and %zu calls)\n", bins,
                median(fresh), median(cached), fresh.size(), cached.size());
  }
}

// Bytes in allocated malloc blocks as glibc counts them; thread stacks are not among them.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// For each format, opens up to 40 streams, waits for their buffers to fill and divides the growth
// of the heap by the number opened. A format that can't be encoded or opened gets a line saying
// so, and the next one follows.
void memoryFigures(const Fixtures& fixtures) {
  // The formats read through FFmpeg and libopenmpt: stream_cost.
  std::printf("\n== Memory per open stream (created, buffered, not playing; 40 of each)\n");
  constexpr int kStreams = 40;
  for (const char* extension : {"wav", "mp3", "ogg", "flac", "opus", "spx"}) {
    const std::string file = fixtures.make(extension);
    if (file.empty()) {
      std::printf("%-5s no encoder\n", extension);
      continue;
    }
    ManualSystem engine;
    std::vector<FmodexHandle> sounds;
    // Taken once the system exists, so its own memory stays out of the per-stream figure.
    const std::size_t heapBefore = heapInUse();
    for (int i = 0; i < kStreams; ++i) {
      FmodexHandle sound = 0;
      // A failure part way ends the opening but not the measurement: the streams opened so far are
      // averaged by their real number.
      if (FMOD_System_CreateStream(engine.system, file.c_str(), 0, nullptr, &sound) != FMODEX_OK) break;
      sounds.push_back(sound);
    }
    if (sounds.empty()) {
      std::printf("%-5s not playable yet\n", extension);
      continue;
    }
    // Wait until every ring is full, so the figure holds the buffered audio too.
    for (FmodexHandle sound : sounds) {
      audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
      // Each stream gets its own 5 s, so one that never fills its ring delays the run but can't
      // hang it.
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (stream->bufferedFrames() < stream->ringFrames() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // Must be read before the sounds are released. For example, 8192000 more bytes over 40 streams
    // come to 200 KiB each.
    const double heap = static_cast<double>(heapInUse() - heapBefore) / sounds.size() / 1024.0;
    std::printf("%-5s %.0f KiB of heap per stream, and one decode thread\n", extension, heap);
    for (FmodexHandle sound : sounds) FMOD_Sound_Release(sound);
  }
}

// Measures two moments after PlaySound: when the listener is handed the first non-zero sample, and
// when the channel's position leaves 0. The second is also taken from before CreateStream, to
// include the opening.
void playToAudibleFigures(const std::string& file) {
  std::printf("\n== PlaySound to the first audible sample (real-time silent output, 10 ms periods)\n");
  // Atomics, as the listener sets them while this function's loops are polling.
  std::atomic<bool> armed{false};
  std::atomic<int64_t> firstRendered{0};
  audioengine::hooks::setOutputFactory([&] {
    SilentOutput::Options options;
    options.listener = [&](const float* frames, std::size_t count) {
      if (!armed.load()) return;
      // Frames are interleaved stereo, so count frames hold count * 2 samples; sound in either
      // channel ends the search.
      for (std::size_t i = 0; i < count * 2; ++i) {
        if (frames[i] != 0.0f) {
          // Kept as raw steady_clock ticks, with 0 for nothing heard yet. The time is stored
          // before the listener disarms itself, so later blocks can't replace it.
          firstRendered.store(Clock::now().time_since_epoch().count());
          armed.store(false);
          return;
        }
      }
    };
    return std::make_unique<SilentOutput>(options);
  });
  FmodexHandle system = 0;
  FMOD_System_Create(&system);
  FMOD_System_Init(system, 1, 0, nullptr);
  audioengine::hooks::setOutputFactory({});
  std::vector<double> toMixed;
  std::vector<double> toAudible;
  std::vector<double> openToAudible;
  for (int round = 0; round < 20; ++round) {
    const auto opening = Clock::now();
    FmodexHandle sound = 0;
    FmodexHandle channel = 0;
    if (FMOD_System_CreateStream(system, file.c_str(), 0, nullptr, &sound) != FMODEX_OK) break;
    // Cleared before arming: the other way round, a sample caught in between would be wiped out.
    firstRendered.store(0);
    armed.store(true);
    const auto playing = Clock::now();
    FMOD_System_PlaySound(system, 0, sound, 0, &channel);
    uint32_t position = 0;
    // Position is polled without sleeping to keep the reading close to the real moment; the 2 s
    // bound ends the loop if it never moves.
    while (position == 0 && Clock::now() - playing < std::chrono::seconds(2)) {
      FMOD_Channel_GetPosition(channel, &position, FMODEX_TIMEUNIT_PCM);
    }
    const auto audible = Clock::now();
    while (firstRendered.load() == 0 && Clock::now() - playing < std::chrono::seconds(2)) std::this_thread::yield();
    toMixed.push_back(microseconds(Clock::duration(firstRendered.load()) - playing.time_since_epoch()) / 1000.0);
    toAudible.push_back(microseconds(audible - playing) / 1000.0);
    openToAudible.push_back(microseconds(audible - opening) / 1000.0);
    // Released every round, so the next one opens the file anew and its opening time counts in
    // full.
    FMOD_Sound_Release(sound);
  }
  std::printf("PlaySound to first sample mixed %.1f ms, to position > 0 (heard) %.1f ms; "
              "CreateStream + PlaySound to heard %.1f ms (medians of %zu)\n",
              median(toMixed), median(toAudible), median(openToAudible), toAudible.size());
  // The listener refers to this function's local variables, so the system has to go before they
  // do.
  FMOD_System_Release(system);
}

}  // namespace

int main() {
  Fixtures fixtures;
  const std::string wav = fixtures.make("wav");
  if (wav.empty()) {
    std::printf("sox is needed\n");
    return 1;
  }
  spectrumFigures(wav);
  memoryFigures(fixtures);
  playToAudibleFigures(wav);
  return 0;
}
