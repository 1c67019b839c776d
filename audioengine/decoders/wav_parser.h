// Reads a RIFF WAVE header: the format, where the samples are, and the LIST/INFO tags. Files
// lie (sizes past the end, missing pad bytes, streaming writers' placeholder sizes), so sizes are
// trusted only as far as the bytes go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_source.h"
#include "tag_collector.h"

namespace audioengine {

struct WavFormat {
  enum class Encoding { Pcm, Float };
  Encoding encoding = Encoding::Pcm;
  int channels = 0;
  int sampleRate = 0;
  int bytesPerSample = 0;  // the container: 1..4 for PCM (1 is unsigned), 4 or 8 for float
};

struct WavLayout {
  WavFormat format;
  int64_t dataLength = -1;  // bytes of samples; -1 when they run to the end of the stream
  std::string firstSampleBytes;  // already read from a source that cannot seek back
};

// On success the source is positioned at the first sample byte (after firstSampleBytes). Adds the INFO tags to tags.
std::optional<WavLayout> parseWav(ByteSource& source, TagCollector& tags);

}  // namespace audioengine
