// Fixtures for the decoder tests: files made at test time by Debian's encoders, and helpers to
// open and decode them through the engine's own entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/data_source.h"
#include "base/tag_list.h"
#include "decoders/rewinding_byte_source.h"
#include "tag_records.h"

namespace audioengine::testing {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs a shell command quietly; true when it exits 0.
bool run(const std::string& command);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Interleaved floats from raw little-endian samples.
std::vector<float> s16ToFloat(const std::string& raw);
std::vector<float> f32ToFloat(const std::string& raw);

enum class Delivery { File, Network };  // a network stream cannot seek and arrives in small reads

struct Opened {
  std::unique_ptr<TagList> tags = std::make_unique<TagList>();
  std::unique_ptr<RewindingByteSource> bytes;
  std::unique_ptr<DataSource> source;  // reads from bytes
};
Opened openBytes(std::string bytes, Delivery delivery, const std::string& fallbackTitle = "fallback");

struct Decoded {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
};
// Reads everything; the format must stay the same throughout.
Decoded decodeAll(DataSource& source);
// Reads everything, whatever formats come (a damaged stream may seem to change its format);
// returns the number of samples.
std::size_t countSamples(DataSource& source);

// Encoders sign their work in tags of their own (TSSE, ENCODER): not ours to check.
std::vector<TagRecord> withoutEncoderTags(std::vector<TagRecord> tags);

// Ways a file gets damaged: cut short, or overwritten with noise (the same noise every run).
std::string truncatedToHalf(std::string file);
std::string cutToHeader(std::string file);  // its first 60 bytes
std::string scrambledInTheMiddle(std::string file);  // a tenth of it, before its middle
std::string scrambledFrom(std::string file, std::size_t offset);

// The largest difference between two signals of the same length.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b);

// The frequency of one channel by its rising crossings (with hysteresis: DSD's shaped noise
// lives above the audio band), and its RMS level, after the first tenth (filters settle); zeros
// when it holds no tone.
struct Tone {
  double frequency;
  double rms;
};
Tone measure(const Decoded& decoded, int channel);

// What damage does to a file of a format read through FFmpeg: whatever opens must end, having
// played no more than a share of the undamaged file's samples.
struct Damage {
  const char* what;
  std::string (*apply)(std::string);
  double maxShare;  // of the undamaged samples
  bool scrambles;   // then a format's allowance for noise that decodes to more applies
};
extern const Damage kDamages[4];
// Each damage of kDamages, from a file and from a stream that cannot seek. scrambledGrowth: how
// many times more audio scrambled bytes may decode to than the file held.
void expectDamageFailsCleanly(const std::string& what, const std::string& file, std::size_t undamagedSamples,
                              double scrambledGrowth = 1);

}  // namespace audioengine::testing
