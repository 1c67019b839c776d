#include "queued_data_source.h"

#include <algorithm>
#include <cstring>

namespace audioengine {
namespace {

// Bounds the work one read may do on a stream that yields nothing but empty pieces.
constexpr int kMaxEmptyPiecesInARow = 4096;

bool plausible(int sampleRate, int channels) {
  return sampleRate > 0 && sampleRate <= QueuedDataSource::kMaxSampleRate && channels > 0 &&
         channels <= QueuedDataSource::kMaxChannels;
}

}  // namespace

bool QueuedDataSource::fetch() {
  for (int empty = 0; !ended_ && empty < kMaxEmptyPiecesInARow; ++empty) {
    consumed_ = 0;
    pending_.samples.clear();
    if (!decodePiece(pending_)) break;
    if (pending_.samples.empty()) continue;
    if (!plausible(pending_.sampleRate, pending_.channels)) break;
    // A piece holds whole frames only.
    pending_.samples.resize(pending_.samples.size() - pending_.samples.size() % pending_.channels);
    if (!pending_.samples.empty()) return true;
  }
  ended_ = true;
  pending_.samples.clear();
  consumed_ = 0;
  return false;
}

bool QueuedDataSource::start() {
  if (!fetch()) return false;
  sampleRate_ = pending_.sampleRate;
  channels_ = pending_.channels;
  return true;
}

DecodedFrames QueuedDataSource::read(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames && consumed_ < pending_.samples.size()) {
    if (pending_.sampleRate != sampleRate_ || pending_.channels != channels_) break;
    const std::size_t available = (pending_.samples.size() - consumed_) / channels_;
    const std::size_t n = std::min(available, frames - done);
    std::memcpy(out + done * channels_, pending_.samples.data() + consumed_, n * channels_ * sizeof(float));
    consumed_ += n * channels_;
    done += n;
    // Decoding ahead lets sampleRate() and channels() tell the next read's format.
    if (consumed_ == pending_.samples.size()) fetch();
  }
  if (consumed_ < pending_.samples.size()) {
    sampleRate_ = pending_.sampleRate;
    channels_ = pending_.channels;
  }
  // A new format's frames are already queued for the next read: only the end writes none.
  return {done, done == 0 && ended_};
}

}  // namespace audioengine
