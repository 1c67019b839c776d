// PCM and float samples of a WAV file, read by hand after the header parser found them.
#include <algorithm>
#include <cstring>

#include "decoders.h"
#include "queued_data_source.h"
#include "sample_scale.h"
#include "wav_parser.h"

namespace audioengine {
namespace {

// Each piece is assembled in raw_ from three sources in stream order: the partial frame left by
// the last piece, the bytes the parser had read ahead, then the source itself. Whole frames are
// converted to float and the remainder is carried over.
class WavDataSource : public QueuedDataSource {
 public:
  WavDataSource(ByteSource& bytes, WavLayout layout)
      : bytes_(bytes), layout_(std::move(layout)), remaining_(layout_.dataLength) {}

  bool open() { return start(); }

 protected:
  bool decodePiece(Piece& piece) override {
    const WavFormat& format = layout_.format;
    // Never zero, as parseFmt refuses zero channels and zero bits; the division below relies on
    // it.
    const std::size_t frameBytes = static_cast<std::size_t>(format.bytesPerSample) * format.channels;
    std::size_t wanted = kFramesPerPiece * frameBytes;
    // Stops at the end of the data chunk, so that chunks after it are not played as sound. A
    // negative remaining_ means no known end.
    if (remaining_ >= 0) wanted = static_cast<std::size_t>(std::min<int64_t>(wanted, remaining_));
    raw_.resize(carried_ + wanted);
    // What the parser read ahead comes first.
    const std::size_t early = std::min(layout_.firstSampleBytes.size(), wanted);
    std::copy_n(layout_.firstSampleBytes.data(), early, raw_.data() + carried_);
    layout_.firstSampleBytes.erase(0, early);
    std::size_t got = carried_ + early;
    got += readFully(bytes_, raw_.data() + got, raw_.size() - got);
    // Carried bytes were already counted when they were read.
    if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(got - carried_);
    const std::size_t frames = got / frameBytes;
    // At the end an incomplete last frame is dropped here.
    if (frames == 0) return false;
    piece.sampleRate = format.sampleRate;
    piece.channels = format.channels;
    piece.samples.resize(frames * format.channels);
    convert(raw_.data(), piece.samples.data(), piece.samples.size());
    // A read may end inside a frame (a socket): keep the partial frame for the next piece.
    carried_ = got - frames * frameBytes;
    // With 4-byte frames and 10 bytes got, 2 frames are converted and 2 bytes move to the front.
    // This has to follow convert, whose input it overwrites.
    std::memmove(raw_.data(), raw_.data() + frames * frameBytes, carried_);
    return true;
  }

 private:
  static constexpr std::size_t kFramesPerPiece = 4096;

  void convert(const unsigned char* in, float* out, std::size_t samples) const {
    const int width = layout_.format.bytesPerSample;
    if (layout_.format.encoding == WavFormat::Encoding::Float) {
      for (std::size_t i = 0; i < samples; ++i, in += width) {
        if (width == 4) {
          float value;
          std::memcpy(&value, in, 4);  // little-endian hosts only: x86 both natively and on Windows
          out[i] = fromFloat(value);
        } else {
          double value;
          std::memcpy(&value, in, 8);
          out[i] = fromFloat(value);
        }
      }
      return;
    }
    switch (width) {
      case 1:
        for (std::size_t i = 0; i < samples; ++i) out[i] = fromUnsigned8(in[i]);
        break;
      case 2:
        for (std::size_t i = 0; i < samples; ++i, in += 2) {
          out[i] = fromSigned16(static_cast<int16_t>(in[0] | in[1] << 8));
        }
        break;
      case 3:
        for (std::size_t i = 0; i < samples; ++i, in += 3) {
          // The three bytes fill the top of the 32-bit value, so its sign bit is the sample's own:
          // FF FF FF becomes 0xFFFFFF00, which is -256, or -1 scaled by 256.
          const int32_t value = static_cast<int32_t>(uint32_t{in[0]} << 8 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 24);
          out[i] = fromSigned32(value);
        }
        break;
      // Only width 4 gets here, since parseFmt refuses wider PCM containers.
      default:
        for (std::size_t i = 0; i < samples; ++i, in += 4) {
          const int32_t value = static_cast<int32_t>(uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
                                                     uint32_t{in[3]} << 24);
          out[i] = fromSigned32(value);
        }
    }
  }

  ByteSource& bytes_;
  WavLayout layout_;
  // Initialised from layout_, not from the moved-from parameter, so it must stay declared after
  // layout_.
  int64_t remaining_;
  std::vector<unsigned char> raw_;
  std::size_t carried_ = 0;
};

}  // namespace

// The returned source keeps a reference to bytes, which must outlive it. Parsing comes first
// because it leaves bytes at the samples.
std::unique_ptr<DataSource> openWav(ByteSource& bytes, TagCollector& tags) {
  std::optional<WavLayout> layout = parseWav(bytes, tags);
  if (!layout) return nullptr;
  auto source = std::make_unique<WavDataSource>(bytes, std::move(*layout));
  if (!source->open()) return nullptr;
  return source;
}

}  // namespace audioengine
