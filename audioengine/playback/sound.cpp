#include "sound.h"

namespace audioengine {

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
