// A decoder: turns encoded bytes into PCM frames. One implementation per format; each reads
// from a ByteSource that it borrows and that outlives it.
#pragma once

#include <cstddef>

namespace audioengine {

class DataSource {
 public:
  virtual ~DataSource() = default;

  // The format of the frames the next read returns. It may change between reads (a chained Ogg
  // stream); a read never mixes two formats.
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;

  // Decodes up to frames interleaved float frames (range -1..1) into out. Returns the frames
  // written; 0 means the end of the stream (or an error that ends it).
  virtual std::size_t read(float* out, std::size_t frames) = 0;
};

}  // namespace audioengine
