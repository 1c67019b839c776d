/*
 * Opens a sound's stream through its opener and decides, for a replay, whether that stream still
 * serves. The one buffered at open is used for the first play. A file played since gets another
 * decoder from the same opener, while a station keeps its only stream.
 */
#include "sound.h"

namespace audioengine {

std::unique_ptr<Sound> Sound::open(const std::string& name, const StreamOpener& opener, int outRate,
                                   Result& result) {
  std::unique_ptr<Sound> sound(new Sound(name, opener, outRate));
  OpenedStream opened;
  result = opener(name, sound->tags_, opened);
  if (result != Result::Ok) return nullptr;
  if (!opened.data) {
    result = Result::UnsupportedFormat;
    return nullptr;
  }
  sound->restartable_ = opened.restartable;
  sound->stream_ = std::make_unique<Stream>(std::move(opened.data), opened.bytes, outRate);
  return sound;
}

Result Sound::prepareReplay(std::unique_ptr<Stream>& fresh) {
  // Ok with fresh left null tells the caller to keep the current stream. A restartable sound
  // passes this line once it is played or has no stream.
  if (!restartable_ || (!played_ && stream_)) return Result::Ok;
  // The sound's tags were read at its open; the new decoder gets a list of its own.
  auto replayTags = std::make_unique<TagList>();
  OpenedStream opened;
  const Result result = opener_(name_, *replayTags, opened);
  if (result != Result::Ok) return result;
  if (!opened.data) return Result::UnsupportedFormat;
  fresh = std::make_unique<Stream>(std::move(opened.data), opened.bytes, outRate_, std::move(replayTags));
  return Result::Ok;
}

void Sound::dropStreamIfRestartable() {
  if (restartable_ && played_) stream_.reset();
}

}  // namespace audioengine
