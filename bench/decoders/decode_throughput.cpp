// Decode throughput of the engine's decoders against the reference command-line decoders on the
// same files: prints seconds of audio decoded per second for each and their ratio (goal: the
// engine at least 0.95 times as fast). Files are made at start with Debian's encoders; game music
// is libgme's own test files, against libgme itself called directly (Debian has no player of it).
//   decode_throughput [SECONDS_OF_AUDIO] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gme/gme.h>
#include <unistd.h>

#include "base/tag_list.h"
#include "decoders/open_data_source.h"
#include "platform/file_byte_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool run(const std::string& command) { return std::system(("{ " + command + "\n} >/dev/null 2>&1").c_str()) == 0; }

struct Format {
  const char* name;
  const char* encode;     // $IN to $OUT
  const char* reference;  // decodes $OUT, output discarded
};

constexpr const char* kFfmpegNull = "ffmpeg -v error -threads 1 -i $OUT -f null -";

// The reference decoders at their defaults (16-bit output), writing nowhere.
const Format kFormats[] = {
    {"MP3 192k", "lame --quiet -b 192 $IN $OUT", "mpg123 -q -t $OUT"},
    {"FLAC", "flac -s -f $IN -o $OUT", "flac -s -d -c $OUT > /dev/null"},
    {"Ogg Vorbis q5", "oggenc -Q -q 5 $IN -o $OUT", "oggdec -Q -o - $OUT > /dev/null"},
    {"Ogg Opus 128k", "opusenc --quiet --bitrate 128 $IN $OUT", "opusdec --quiet $OUT /dev/null"},
    // Through FFmpeg: the ffmpeg program on the same libraries, to its null output.
    {"AAC M4A 128k", "ffmpeg -y -i $IN -c:a aac -b:a 128k -f mp4 $OUT", kFfmpegNull},
    {"AAC ADTS 128k", "ffmpeg -y -i $IN -c:a aac -b:a 128k -f adts $OUT", kFfmpegNull},
    {"ALAC", "ffmpeg -y -i $IN -c:a alac -f mp4 $OUT", kFfmpegNull},
    {"WMA v2 128k", "ffmpeg -y -i $IN -c:a wmav2 -b:a 128k -f asf $OUT", kFfmpegNull},
    {"AIFF 24-bit", "ffmpeg -y -i $IN -c:a pcm_s24be -f aiff $OUT", kFfmpegNull},
    {"WavPack", "wavpack -q -y $IN -o $OUT.wv && mv $OUT.wv $OUT", kFfmpegNull},
    {"Musepack SV8", "mpcenc --silent --overwrite $IN $OUT.mpc && mv $OUT.mpc $OUT", kFfmpegNull},
    {"TTA", "ffmpeg -y -i $IN -c:a tta -f tta $OUT", kFfmpegNull},
    {"WAV A-law", "sox $IN -t wav -e a-law $OUT", kFfmpegNull},
    {"WAV IMA ADPCM", "sox $IN -t wav -e ima-adpcm $OUT", kFfmpegNull},
    {"MP2 256k", "ffmpeg -y -i $IN -c:a mp2 -b:a 256k -f mp2 $OUT", "mpg123 -q -t $OUT"},
    // openmpt123 rendering to its standard output at the engine's 48 kHz, into nowhere.
    {"module (MOD)", "cp " ZVONLET_BENCH_MODULE " $OUT", "openmpt123 --quiet --batch --stdout --float $OUT > /dev/null"},
};

// Seconds of wall time to decode the whole file through openDataSource.
double engineSeconds(const std::string& path, double& audioSeconds) {
  std::vector<float> buffer(4096 * 8);
  const Clock::time_point start = Clock::now();
  audioengine::TagList tags;
  audioengine::RewindingByteSource bytes(audioengine::openFileByteSource(path));
  auto source = audioengine::openDataSource(bytes, tags, "bench");
  if (!source) return -1;
  std::size_t frames = 0;
  for (;;) {
    const audioengine::DecodedFrames got = source->read(buffer.data(), 4096);
    if (got.ended) break;
    frames += got.count;
  }
  audioSeconds = static_cast<double>(frames) / source->sampleRate();
  return secondsSince(start);
}

// The game-music files and how much of each is decoded: a Mega Drive tune's FM emulation is slow.
const struct {
  const char* name;
  const char* file;
  double seconds;
} kGameMusic[] = {
    {"game NSF", ZVONLET_BENCH_GAME_MUSIC "/test.nsf", 60},
    {"game VGZ", ZVONLET_BENCH_GAME_MUSIC "/test.vgz", 15},
};

// Seconds of wall time to decode the first audioSeconds of a file through openDataSource.
double engineSecondsFor(const std::string& path, double audioSeconds) {
  std::vector<float> buffer(4096 * 8);
  const Clock::time_point start = Clock::now();
  audioengine::TagList tags;
  audioengine::RewindingByteSource bytes(audioengine::openFileByteSource(path));
  auto source = audioengine::openDataSource(bytes, tags, "bench");
  if (!source) return -1;
  const auto wanted = static_cast<std::size_t>(audioSeconds * source->sampleRate());
  for (std::size_t frames = 0; frames < wanted;) {
    const audioengine::DecodedFrames got = source->read(buffer.data(), std::min<std::size_t>(4096, wanted - frames));
    if (got.ended) return -1;
    frames += got.count;
  }
  return secondsSince(start);
}

// The same through libgme itself at 44.1 kHz in 16-bit, as its own players render.
double libgmeSeconds(const std::string& path, double audioSeconds) {
  const Clock::time_point start = Clock::now();
  Music_Emu* emu = nullptr;
  if (gme_open_file(path.c_str(), &emu, 44100) != nullptr) return -1;
  gme_start_track(emu, 0);
  std::vector<short> buffer(4096 * 2);
  const auto wanted = static_cast<std::size_t>(audioSeconds * 44100);
  for (std::size_t frames = 0; frames < wanted; frames += 4096) {
    gme_play(emu, static_cast<int>(buffer.size()), buffer.data());
  }
  gme_delete(emu);
  return secondsSince(start);
}

double commandSeconds(const std::string& command) {
  const Clock::time_point start = Clock::now();
  if (!run(command)) return -1;
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char pattern[] = "/tmp/decode-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string in = dir + "/in.wav";
  // Music-like load: a chord in one channel, noise in the other, 44.1 kHz stereo.
  if (!run("sox -R -n -r 44100 -c 2 -b 16 " + in + " synth " + std::to_string(seconds) +
           " sine 220 pinknoise gain -6")) {
    std::fprintf(stderr, "sox failed\n");
    return 1;
  }
  std::printf("decode throughput, %d s of 44.1 kHz stereo, best of %d runs (x = times real time)\n", seconds, runs);
  std::printf("%-14s %12s %12s %8s\n", "format", "engine", "reference", "ratio");
  int status = 0;
  for (const Format& format : kFormats) {
    const std::string out = dir + "/out";
    const std::string env = "IN=" + in + " OUT=" + out + "; ";
    if (!run(env + format.encode)) {
      std::printf("%-14s encoder failed\n", format.name);
      status = 1;
      continue;
    }
    // Alternating runs, so that both see the same clock speed and caches; the best of each.
    double audio = 0, engine = 1e9, reference = 1e9;
    for (int i = 0; i < runs && engine > 0 && reference > 0; ++i) {
      engine = std::min(engine, engineSeconds(out, audio));
      reference = std::min(reference, commandSeconds(env + format.reference));
    }
    if (engine <= 0 || reference <= 0) {
      std::printf("%-14s decode failed\n", format.name);
      status = 1;
      continue;
    }
    std::printf("%-14s %11.0fx %11.0fx %8.2f\n", format.name, audio / engine, audio / reference, reference / engine);
  }
  for (const auto& music : kGameMusic) {
    double engine = 1e9, reference = 1e9;
    for (int i = 0; i < runs && engine > 0 && reference > 0; ++i) {
      engine = std::min(engine, engineSecondsFor(music.file, music.seconds));
      reference = std::min(reference, libgmeSeconds(music.file, music.seconds));
    }
    if (engine <= 0 || reference <= 0) {
      std::printf("%-14s decode failed\n", music.name);
      status = 1;
      continue;
    }
    std::printf("%-14s %11.0fx %11.0fx %8.2f\n", music.name, music.seconds / engine, music.seconds / reference,
                reference / engine);
  }
  run("rm -rf '" + dir + "'");
  return status;
}
