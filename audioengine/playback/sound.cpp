#include "sound.h"

#include <chrono>

namespace audioengine {
namespace {
// More than the device queues on starting, and how long a play waits for it at most.
constexpr int kFirstFillMs = 100;
constexpr int kFirstFillWaitMs = 250;
}  // namespace

std::unique_ptr<Sound> Sound::open(const std::string& name, const StreamOpener& opener, int outRate,
                                   Result& result) {
  std::unique_ptr<Sound> sound(new Sound(name, opener, outRate));
  result = sound->openStream(sound->tags_, sound->stream_);
  return result == Result::Ok ? std::move(sound) : nullptr;
}

Sound::~Sound() {
  // The stream's decoder and reader report into the tags until the stream is gone.
  stream_.reset();
}

Result Sound::openStream(TagSink& tags, std::unique_ptr<Stream>& stream) {
  OpenedStream opened;
  const Result result = opener_(name_, tags, opened);
  if (result != Result::Ok) return result;
  if (!opened.decoder) return Result::UnsupportedFormat;
  restartable_ = opened.restartable;
  stream = std::make_unique<Stream>(std::move(opened), outRate_);
  return Result::Ok;
}

Result Sound::play(Mixer& mixer, int slot, bool paused, PlayId& play) {
  // The stream buffered at open serves the first play; a file played before starts again.
  std::unique_ptr<Stream> fresh;
  if (restartable_ && played_) {
    const Result reopened = openStream(reopenedTags_, fresh);
    if (reopened != Result::Ok) return reopened;
  }
  stop(mixer);
  if (fresh) stream_ = std::move(fresh);
  if (!stream_) return Result::Internal;
  // A fresh stream's decoder has only just started: the device's first fill would find the ring
  // dry and queue silence ahead of the sound. A file's first frames take a few milliseconds; a
  // station's bytes were already read at its open, so the wait is short for both, and bounded.
  stream_->waitForFrames(static_cast<std::size_t>(outRate_ * kFirstFillMs / 1000),
                         std::chrono::milliseconds(kFirstFillWaitMs));
  play = mixer.play(slot, *stream_, paused);
  played_ = true;
  return Result::Ok;
}

void Sound::stop(Mixer& mixer) {
  if (stream_) mixer.stopStream(*stream_);
}

void Sound::releaseStreamIfIdle(const Mixer& mixer) {
  if (restartable_ && played_ && stream_ && !mixer.plays(*stream_)) stream_.reset();
}

}  // namespace audioengine
