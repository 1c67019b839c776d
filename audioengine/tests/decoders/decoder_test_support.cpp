/*
 * Turns a byte string, intact or damaged, into an open DataSource and reduces what it decodes to
 * values a test can compare: samples, a sample count, a largest difference, a pitch and level.
 * Bytes come from shell encoders through run and readFile, and openBytes wraps them as a file or
 * as a network stream. decodeAll then insists on one format, while countSamples accepts changing
 * ones. The damage helpers use fixed seeds, so a failure repeats with the same bytes.
 */
#include "decoder_test_support.h"

#include <random>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "decoders/open_data_source.h"
#include "memory_byte_source.h"

namespace audioengine::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/decoder-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
}

TempDir::~TempDir() { run("rm -rf '" + dir_ + "'"); }

// The braces make the redirection cover the whole command list, and the newline ends its last
// command. The result is the exit status of the last command run, so steps that must all succeed
// are joined with &&.
bool run(const std::string& command) { return std::system(("{ " + command + "\n} >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> s16ToFloat(const std::string& raw) {
  std::vector<float> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int16_t value;
    // Copied bytewise in the host's byte order, so the host must be little-endian too. An odd last
    // byte is dropped.
    std::memcpy(&value, raw.data() + 2 * i, 2);
    // -32768 becomes -1.0 and 16384 becomes 0.5, both exact in a float.
    out[i] = value / 32768.0f;
  }
  return out;
}

std::vector<float> f32ToFloat(const std::string& raw) {
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

Opened openBytes(std::string bytes, Delivery delivery, const std::string& fallbackTitle) {
  Opened opened;
  const bool network = delivery == Delivery::Network;
  opened.bytes = std::make_unique<RewindingByteSource>(
      std::make_unique<MemoryByteSource>(std::move(bytes), !network, network ? 7 : 0));
  // The source keeps reading from the heap object behind opened.bytes, whose address survives
  // moving Opened. Members are destroyed in reverse order, so the source goes before the bytes and
  // tags.
  opened.source = openDataSource(*opened.bytes, *opened.tags, fallbackTitle);
  return opened;
}

Decoded decodeAll(DataSource& source) {
  Decoded decoded{source.sampleRate(), source.channels(), {}};
  std::vector<float> buffer;
  // Far more than any fixture holds: a decoder that never ends fails here instead of hanging.
  constexpr std::size_t kMaxSamples = 50'000'000;
  while (decoded.samples.size() < kMaxSamples) {
    EXPECT_EQ(source.sampleRate(), decoded.sampleRate);
    EXPECT_EQ(source.channels(), decoded.channels);
    buffer.resize(1000 * static_cast<std::size_t>(decoded.channels));
    const DecodedFrames got = source.read(buffer.data(), 1000);
    // The format stays as it is, so a read without frames can only be the end.
    if (got.count == 0) {
      EXPECT_TRUE(got.ended) << "nothing yet, though the format did not change";
      break;
    }
    decoded.samples.insert(decoded.samples.end(), buffer.begin(), buffer.begin() + got.count * decoded.channels);
  }
  EXPECT_LT(decoded.samples.size(), kMaxSamples) << "the stream did not end";
  return decoded;
}

// A read may return no frames without being the end, so only ended stops the loop, and the limit
// is on reads rather than samples.
std::size_t countSamples(DataSource& source) {
  std::vector<float> buffer;
  std::size_t samples = 0;
  for (int reads = 0; reads < 1'000'000; ++reads) {
    const auto channels = static_cast<std::size_t>(source.channels());  // of the frames this read returns
    buffer.resize(1000 * channels);
    const DecodedFrames got = source.read(buffer.data(), 1000);
    if (got.ended) return samples;
    samples += got.count * channels;
  }
  ADD_FAILURE() << "the stream did not end";
  return samples;
}

std::vector<TagRecord> withoutEncoderTags(std::vector<TagRecord> tags) {
  // The prefix match also removes longer names such as ENCODER_OPTIONS.
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [](const TagRecord& t) { return t.name == "TSSE" || t.name.rfind("ENCODER", 0) == 0; }),
             tags.end());
  return tags;
}

std::string truncatedToHalf(std::string file) { return file.substr(0, file.size() / 2); }

std::string cutToHeader(std::string file) { return file.substr(0, 60); }

std::string scrambledInTheMiddle(std::string file) {
  std::mt19937 random(7);
  // For 1000 bytes this overwrites 400 to 499; the length stays the same.
  for (std::size_t i = file.size() * 4 / 10; i < file.size() / 2; ++i) file[i] = static_cast<char>(random());
  return file;
}

std::string scrambledFrom(std::string file, std::size_t offset) {
  std::mt19937 random(11);
  for (std::size_t i = offset; i < file.size(); ++i) file[i] = static_cast<char>(random());
  return file;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Infinity exceeds every finite tolerance, so a length mismatch fails the caller's check. Two
  // empty signals give 0.
  if (a.size() != b.size()) return INFINITY;
  float worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

Tone measure(const Decoded& decoded, int channel) {
  const std::size_t frames = decoded.samples.size() / decoded.channels;
  const auto at = [&](std::size_t frame) { return decoded.samples[frame * decoded.channels + channel]; };
  // The rising crossings after the first tenth, each one's frame.
  std::vector<std::size_t> rising;
  bool low = false;
  for (std::size_t i = frames / 10; i < frames; ++i) {
    // A crossing counts only after a dip below -0.1, so ripple around zero adds none.
    if (at(i) < -0.1f) low = true;
    if (low && at(i) > 0.1f) {
      low = false;
      rising.push_back(i);
    }
  }
  // One crossing spans no period, and returning here also keeps span above zero.
  if (rising.size() < 2) return {0, 0};
  // Between the first crossing and the last, so that silence a codec pads its last block with
  // counts for neither.
  double squares = 0;
  for (std::size_t i = rising.front(); i < rising.back(); ++i) squares += static_cast<double>(at(i)) * at(i);
  const auto span = static_cast<double>(rising.back() - rising.front());
  // n crossings enclose n - 1 periods: 441 of them spanning 44100 frames at 44100 Hz give 440 Hz.
  return {static_cast<double>(rising.size() - 1) * decoded.sampleRate / span, std::sqrt(squares / span)};
}

namespace {
// Noise from just past the format's magic bytes.
std::string scrambleAfterMagic(std::string f) { return scrambledFrom(std::move(f), 16); }
}  // namespace

// Scrambling keeps the file's length, so its limit sits just above the whole, before
// scrambledGrowth.
const Damage kDamages[4] = {
    // ASF's index at the end outweighs its header in a file of so few bytes a second as G.723.1's.
    {"cut in half", truncatedToHalf, 0.65, false},
    {"only the first 60 bytes", cutToHeader, 0.05, false},
    {"a tenth scrambled in the middle", scrambledInTheMiddle, 1.05, true},
    {"everything after the magic scrambled", scrambleAfterMagic, 1.05, true},
};

void expectDamageFailsCleanly(const std::string& what, const std::string& file, std::size_t undamagedSamples,
                              double scrambledGrowth) {
  for (const Damage& damage : kDamages) {
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(damage.apply(file), delivery);
      // Refusing to open is an accepted outcome.
      if (opened.source == nullptr) continue;
      const double share = static_cast<double>(countSamples(*opened.source)) / static_cast<double>(undamagedSamples);
      // With a growth of 6, scrambled bytes may reach 6.3 times the original samples, while a cut
      // file stays at 0.65.
      EXPECT_LE(share, damage.maxShare * (damage.scrambles ? scrambledGrowth : 1))
          << what << ", " << damage.what << (delivery == Delivery::File ? ", file" : ", network");
    }
  }
}

}  // namespace audioengine::testing
