// Decode throughput of the engine's decoders against the reference command-line decoders on the
// same files: prints frames decoded per second of processor time for each and their ratio (goal:
// the engine at least 0.95 times as fast). Processor time, not the clock: the machine may be busy
// with other work. Files are made at start with Debian's encoders; game music is libgme's own
// test files, against libgme itself called directly (Debian has no player of it). Both sides
// decode on one thread, to float where the reference can (flac, oggdec, speexdec and libgme write
// integers only).
//   decode_throughput [SECONDS_OF_AUDIO] [RUNS] [FORMAT_PREFIX]   (only the formats named so)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gme/gme.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "base/tag_list.h"
#include "decoders/open_data_source.h"
#include "platform/file_byte_source.h"

namespace {

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// User and system time of the children waited for so far.
double childrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool run(const std::string& command) { return std::system(("{ " + command + "\n} >/dev/null 2>&1").c_str()) == 0; }

struct Format {
  const char* name;
  const char* encode;     // $IN to $OUT
  const char* reference;  // decodes $OUT, output discarded
  const char* encodeShort = nullptr;  // for the one-second file, when not encode
};

constexpr const char* kFfmpegNull = "ffmpeg -v error -threads 1 -i $OUT -c:a pcm_f32le -f null -";

// The reference decoders, writing nowhere.
const Format kFormats[] = {
    {"MP3 192k", "lame --quiet -b 192 $IN $OUT", "mpg123 -q -e f32 -t $OUT"},
    {"FLAC", "flac -s -f $IN -o $OUT", "flac -s -d -c $OUT > /dev/null"},
    {"Ogg Vorbis q5", "oggenc -Q -q 5 $IN -o $OUT", "oggdec -Q -o - $OUT > /dev/null"},
    {"Ogg Opus 128k", "opusenc --quiet --bitrate 128 $IN $OUT", "opusdec --quiet --float $OUT /dev/null"},
    // Speex wideband, as speexenc makes it of 16 kHz mono.
    {"Ogg Speex wb", "sox $IN -r 16000 -c 1 $OUT.wav && speexenc --quiet $OUT.wav $OUT", "speexdec --quiet $OUT /dev/null"},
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
    {"WAV MS ADPCM", "sox $IN -t wav -e ms-adpcm $OUT", kFfmpegNull},
    {"WAV Yamaha ADPCM", "ffmpeg -y -i $IN -c:a adpcm_yamaha -f wav $OUT", kFfmpegNull},
    {"WAV GSM 6.10", "sox $IN -r 8000 -c 1 -t wav -e gsm-full-rate $OUT", kFfmpegNull},
    {"WAV G.722", "ffmpeg -y -i $IN -ar 16000 -ac 1 -c:a g722 -f wav $OUT", kFfmpegNull},
    {"WAV G.726 32k", "ffmpeg -y -i $IN -ar 8000 -ac 1 -c:a g726 -b:a 32k -f wav $OUT", kFfmpegNull},
    {"ASF G.723.1", "ffmpeg -y -i $IN -ar 8000 -ac 1 -c:a g723_1 -b:a 6300 -f asf $OUT", kFfmpegNull},
    {"MP2 256k", "ffmpeg -y -i $IN -c:a mp2 -b:a 256k -f mp2 $OUT", "mpg123 -q -e f32 -t $OUT"},
    // openmpt123 rendering to its standard output at the engine's 48 kHz, into nowhere.
    // The short one plays only the first pattern of the order list: its length is byte 950.
    {"module (MOD)", "cp " ZVONLET_BENCH_MODULE " $OUT", "openmpt123 --quiet --batch --stdout --float $OUT > /dev/null",
     "cp " ZVONLET_BENCH_MODULE " $OUT && chmod u+w $OUT && printf '\\001' | dd of=$OUT bs=1 seek=950 conv=notrunc"},
};

// Seconds of processor time to decode a file through openDataSource: the whole of it, or with
// audioSeconds its first seconds (a file that ends before them fails); frames gets how many.
double engineSeconds(const std::string& path, std::size_t& frames, double audioSeconds = 0) {
  std::vector<float> buffer(4096 * 8);
  const double start = processSeconds();
  audioengine::TagList tags;
  audioengine::RewindingByteSource bytes(audioengine::openFileByteSource(path));
  auto source = audioengine::openDataSource(bytes, tags, "bench");
  if (!source) return -1;
  const auto wanted = audioSeconds > 0 ? static_cast<std::size_t>(audioSeconds * source->sampleRate()) : SIZE_MAX;
  for (frames = 0; frames < wanted;) {
    const audioengine::DecodedFrames got = source->read(buffer.data(), std::min<std::size_t>(4096, wanted - frames));
    if (got.ended) return audioSeconds > 0 ? -1 : processSeconds() - start;
    frames += got.count;
  }
  return processSeconds() - start;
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

// The same through libgme itself at 44.1 kHz in 16-bit, as its own players render.
double libgmeSeconds(const std::string& path, double audioSeconds) {
  const double start = processSeconds();
  Music_Emu* emu = nullptr;
  if (gme_open_file(path.c_str(), &emu, 44100) != nullptr) return -1;
  gme_start_track(emu, 0);
  std::vector<short> buffer(4096 * 2);
  const auto wanted = static_cast<std::size_t>(audioSeconds * 44100);
  for (std::size_t frames = 0; frames < wanted; frames += 4096) {
    gme_play(emu, static_cast<int>(buffer.size()), buffer.data());
  }
  gme_delete(emu);
  return processSeconds() - start;
}

double commandSeconds(const std::string& command) {
  const double start = childrenSeconds();
  if (!run(command)) return -1;
  return childrenSeconds() - start;
}

}  // namespace

// The decoding alone, without what opening costs (a process's start for the reference tools):
// the best time of a long file less the best of a one-second file of the same format.
struct Rate {
  double longSeconds = 1e9, shortSeconds = 1e9;
  std::size_t longFrames = 0, shortFrames = 0;
  bool failed = false;
  void add(double seconds, double& best) {
    if (seconds <= 0) failed = true;
    best = std::min(best, seconds);
  }
  double framesPerSecond() const {
    return static_cast<double>(longFrames - shortFrames) / (longSeconds - shortSeconds);
  }
};

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char pattern[] = "/tmp/decode-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  // Music-like load: a chord in one channel, noise in the other, 44.1 kHz stereo.
  const auto makeInput = [&](const std::string& path, int length) {
    return run("sox -R -n -r 44100 -c 2 -b 16 " + path + " synth " + std::to_string(length) + " sine 220 pinknoise gain -6");
  };
  if (!makeInput(dir + "/long.wav", seconds) || !makeInput(dir + "/short.wav", 1)) {
    std::fprintf(stderr, "sox failed\n");
    return 1;
  }
  std::printf("decode throughput, %d s of 44.1 kHz stereo (the speech codecs at their rates), best of %d runs,\n"
              "in frames per processor second less what opening takes; ratio = engine / reference\n", seconds, runs);
#ifndef NDEBUG
  std::printf("(built without optimisation, unlike the reference tools: build with -DCMAKE_BUILD_TYPE=Release)\n");
#endif
  std::printf("%-17s %14s %14s %7s\n", "format", "engine", "reference", "ratio");
  int status = 0;
  const std::string only = argc > 3 ? argv[3] : "";
  for (const Format& format : kFormats) {
    if (std::string(format.name).rfind(only, 0) != 0) continue;
    const auto env = [&](const char* length) {
      return "IN=" + dir + "/" + length + ".wav OUT=" + dir + "/" + length + ".encoded; ";
    };
    const char* encodeShort = format.encodeShort != nullptr ? format.encodeShort : format.encode;
    if (!run(env("long") + format.encode) || !run(env("short") + encodeShort)) {
      std::printf("%-17s encoder failed\n", format.name);
      status = 1;
      continue;
    }
    // Alternating runs, so that both see the same clock speed and caches.
    Rate engine, reference;
    for (int i = 0; i < runs && !engine.failed && !reference.failed; ++i) {
      engine.add(engineSeconds(dir + "/long.encoded", engine.longFrames), engine.longSeconds);
      engine.add(engineSeconds(dir + "/short.encoded", engine.shortFrames), engine.shortSeconds);
      reference.add(commandSeconds(env("long") + format.reference), reference.longSeconds);
      reference.add(commandSeconds(env("short") + format.reference), reference.shortSeconds);
    }
    if (engine.failed || reference.failed) {
      std::printf("%-17s decode failed\n", format.name);
      status = 1;
      continue;
    }
    // The reference decodes the same files, so the same frames.
    reference.longFrames = engine.longFrames;
    reference.shortFrames = engine.shortFrames;
    std::printf("%-17s %14.0f %14.0f %7.2f\n", format.name, engine.framesPerSecond(), reference.framesPerSecond(),
                engine.framesPerSecond() / reference.framesPerSecond());
  }
  for (const auto& music : kGameMusic) {
    if (std::string(music.name).rfind(only, 0) != 0) continue;
    double engine = 1e9, reference = 1e9;
    for (int i = 0; i < runs && engine > 0 && reference > 0; ++i) {
      std::size_t frames = 0;
      engine = std::min(engine, engineSeconds(music.file, frames, music.seconds));
      reference = std::min(reference, libgmeSeconds(music.file, music.seconds));
    }
    if (engine <= 0 || reference <= 0) {
      std::printf("%-17s decode failed\n", music.name);
      status = 1;
      continue;
    }
    const double frames = music.seconds * 44100;
    std::printf("%-17s %14.0f %14.0f %7.2f\n", music.name, frames / engine, frames / reference, reference / engine);
  }
  run("rm -rf '" + dir + "'");
  return status;
}
