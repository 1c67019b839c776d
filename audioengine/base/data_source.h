// A decoder: turns encoded bytes into PCM frames. One implementation per format; each reads
// from a ByteSource that it borrows and that outlives it.
#pragma once

#include <cstddef>

namespace audioengine {

// What one read wrote. The end writes no frames. No frames before the end: the format has just
// changed (sampleRate() and channels() tell the new one) and the caller made room for the old
// one; the next read brings the new one's frames. Only a change of format writes nothing before
// the end, so reading again at once does not spin.
struct DecodedFrames {
  std::size_t count = 0;
  bool ended = false;
};

inline constexpr DecodedFrames kStreamEnded{0, true};

class DataSource {
 public:
  virtual ~DataSource() = default;

  // The format of the frames the next read returns. It may change between reads (a chained Ogg
  // stream, a station's next connection); a read never mixes two formats.
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;

  // Decodes up to frames interleaved float frames (range -1..1) into out. An error that ends the
  // stream reads as its end.
  virtual DecodedFrames read(float* out, std::size_t frames) = 0;
};

}  // namespace audioengine
