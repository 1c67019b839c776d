// Decode throughput of the engine's decoders against the reference command-line decoders on the
// same files: frames decoded per second of processor time for each and their ratio (goal: the
// engine at least 0.95 times as fast). Files are made at start with Debian's encoders; game music
// is libgme's own test files, against libgme itself called directly (Debian has no player of it),
// the same static library the engine links. Both sides decode on one thread, to float where the
// reference can (flac, oggdec, speexdec and libgme write integers only: the engine's side includes
// making them float, which against an NSF's emulation is a tenth of the time, so the NSF is also
// held against libgme with that conversion, "to float").
//   decode_throughput [SECONDS_OF_AUDIO] [ROUNDS] [FORMAT_PREFIX]   (only the formats named so)
//
// Reading it on a shared machine. Processor time, not the clock, so that waiting for a processor
// is not counted; but other work still slows ours through the caches and the host's clock speed,
// by up to a third, for seconds at a time (and this virtual machine has no hardware counters to
// count instructions or cycles instead). So each round runs the engine and the reference back to
// back, in turns which goes first, and two figures are printed:
//   best    the best engine time against the best reference time over all rounds: both are what
//           the code costs when nothing else gets in its way;
//   rounds  the median of the rounds' own ratios, with the range of their middle half: a slow
//           spell of the machine slows both sides of one round alike.
// A ratio is trustworthy when both agree within that range and the range is narrow (a tenth or
// less); otherwise rerun with more rounds, or when the machine is quieter. The default length,
// 300 s, keeps a reference tool's start (ffmpeg's: 0.15 s of processor time, give or take 0.02)
// small beside what the fastest decoders take; with 120 s WMA's ratio still wandered by half.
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

// The game-music files and how much of each is decoded: a Mega Drive tune's FM emulation is slow,
// and an NSF's is so fast that it takes its first 140 s, short of where the engine starts fading
// out a track of no given length (150 s). The NSF is also held against libgme with its samples
// made float as the engine's mixer takes them, which alone costs a tenth of its time: the rest
// of the difference is the engine's own.
const struct {
  const char* name;
  const char* file;
  double seconds;
  bool referenceToFloat;
} kGameMusic[] = {
    {"game NSF", ZVONLET_BENCH_GAME_MUSIC "/test.nsf", 140, false},
    {"game NSF to float", ZVONLET_BENCH_GAME_MUSIC "/test.nsf", 140, true},
    {"game VGZ", ZVONLET_BENCH_GAME_MUSIC "/test.vgz", 15, false},
};

// Where libgme's samples are made float: outside the function, so that the work cannot be left
// out as unused.
std::vector<float> libgmeAsFloat(4096 * 2);

// The same through libgme itself at 44.1 kHz in 16-bit, as its own players render, in pieces as
// large as the engine reads; toFloat: and then made float.
double libgmeSeconds(const std::string& path, double audioSeconds, bool toFloat) {
  const double start = processSeconds();
  Music_Emu* emu = nullptr;
  if (gme_open_file(path.c_str(), &emu, 44100) != nullptr) return -1;
  gme_start_track(emu, 0);
  std::vector<short> buffer(4096 * 2);
  const auto wanted = static_cast<std::size_t>(audioSeconds * 44100);
  for (std::size_t frames = 0; frames < wanted;) {
    const std::size_t piece = std::min<std::size_t>(4096, wanted - frames);
    gme_play(emu, static_cast<int>(piece * 2), buffer.data());
    if (toFloat) {
      for (std::size_t i = 0; i < piece * 2; ++i) libgmeAsFloat[i] = buffer[i] * (1.0f / 32768);
    }
    frames += piece;
  }
  gme_delete(emu);
  return processSeconds() - start;
}

double commandSeconds(const std::string& command) {
  const double start = childrenSeconds();
  if (!run(command)) return -1;
  return childrenSeconds() - start;
}

// One side's processor times, one a round.
struct Times {
  std::vector<double> seconds;
  bool failed = false;
  void add(double time) {
    if (time <= 0) failed = true;
    seconds.push_back(time);
  }
  double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

// One side's rates, in frames per processor second, one a round.
struct Rates {
  std::vector<double> perRound;
  double best() const { return *std::max_element(perRound.begin(), perRound.end()); }
};

// opening: the processor time that comes before the decoding, taken off each round's.
Rates ratesOf(const Times& times, double frames, double opening = 0) {
  Rates rates;
  for (double seconds : times.seconds) rates.perRound.push_back(frames / (seconds - opening));
  return rates;
}

// The part of a sorted list below which a fraction of it lies.
double quantile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

void printRates(const char* name, const Rates& engine, const Rates& reference) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < engine.perRound.size(); ++i) ratios.push_back(engine.perRound[i] / reference.perRound[i]);
  std::printf("%-17s %14.0f %14.0f %7.2f %7.2f  %4.2f-%4.2f\n", name, engine.best(), reference.best(),
              engine.best() / reference.best(), quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75));
}

// Runs the engine's side and the reference's of one round, in the order the round's number gives.
template <typename Engine, typename Reference>
void runRound(int round, Engine engine, Reference reference) {
  if (round % 2 == 0) {
    engine();
    reference();
  } else {
    reference();
    engine();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 11, 1);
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
  std::printf("decode throughput, %d s of 44.1 kHz stereo (the speech codecs at their rates), %d rounds,\n"
              "in frames per processor second less what opening a file takes (game music: with it);\n"
              "ratio = engine / reference\n", seconds, rounds);
#ifndef NDEBUG
  std::printf("(built without optimisation, unlike the reference tools: build with -DCMAKE_BUILD_TYPE=Release)\n");
#endif
  std::printf("%-17s %14s %14s %7s %7s  %s\n", "format", "engine best", "reference best", "best", "rounds",
              "middle half");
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
    // The decoding alone, without what opening costs (a process's start for the reference
    // tools): a long file's time less the best time of a one-second file. The reference decodes
    // the same files, so the same frames.
    std::size_t longFrames = 0, shortFrames = 0;
    Times engineLong, engineShort, referenceLong, referenceShort;
    const auto failed = [&] {
      return engineLong.failed || engineShort.failed || referenceLong.failed || referenceShort.failed;
    };
    for (int round = 0; round < rounds && !failed(); ++round) {
      runRound(round, [&] {
        engineLong.add(engineSeconds(dir + "/long.encoded", longFrames));
        engineShort.add(engineSeconds(dir + "/short.encoded", shortFrames));
      }, [&] {
        referenceLong.add(commandSeconds(env("long") + format.reference));
        referenceShort.add(commandSeconds(env("short") + format.reference));
      });
    }
    if (failed() || engineLong.best() <= engineShort.best() || referenceLong.best() <= referenceShort.best()) {
      std::printf("%-17s decode failed\n", format.name);
      status = 1;
      continue;
    }
    const auto frames = static_cast<double>(longFrames - shortFrames);
    printRates(format.name, ratesOf(engineLong, frames, engineShort.best()),
               ratesOf(referenceLong, frames, referenceShort.best()));
  }
  for (const auto& music : kGameMusic) {
    if (std::string(music.name).rfind(only, 0) != 0) continue;
    Times engine, reference;
    for (int round = 0; round < rounds && !engine.failed && !reference.failed; ++round) {
      std::size_t decoded = 0;
      runRound(round, [&] { engine.add(engineSeconds(music.file, decoded, music.seconds)); },
               [&] { reference.add(libgmeSeconds(music.file, music.seconds, music.referenceToFloat)); });
    }
    if (engine.failed || reference.failed) {
      std::printf("%-17s decode failed\n", music.name);
      status = 1;
      continue;
    }
    const double frames = music.seconds * 44100;
    printRates(music.name, ratesOf(engine, frames), ratesOf(reference, frames));
  }
  run("rm -rf '" + dir + "'");
  return status;
}
