// The part the decoders share: the libraries hand out audio in pieces of their own size (a
// frame, a page), and a piece may bring a new format (a chained Ogg stream, a station that
// changes rate). Pieces are queued here and served in the sizes the mixer asks for, never
// mixing two formats in one read. Game music alone, of one format throughout and too fast to
// afford the queue's pass over every sample, serves libgme's pieces itself.
#pragma once

#include <vector>

#include "base/data_source.h"

namespace audioengine {

class QueuedDataSource : public DataSource {
 public:
  // The format of the frames the next read returns.
  int sampleRate() const override { return sampleRate_; }
  int channels() const override { return channels_; }
  DecodedFrames read(float* out, std::size_t frames) override;

  // A piece beyond these ends the stream.
  static constexpr int kMaxChannels = 8;
  static constexpr int kMaxSampleRate = 1'000'000;

 protected:
  struct Piece {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
  };
  // Replaces piece's contents with the next piece of audio; returns false at the end of the
  // stream or on an error that ends it. A piece may be empty, but a decoder must not return
  // empty pieces for ever.
  virtual bool decodePiece(Piece& piece) = 0;

  // Decodes up to the first audio, so that the format is known. False when there is none.
  bool start();

 private:
  bool fetch();

  Piece pending_;
  std::size_t consumed_ = 0;  // samples of pending_ already served
  int sampleRate_ = 0;
  int channels_ = 0;
  bool ended_ = false;
};

}  // namespace audioengine
