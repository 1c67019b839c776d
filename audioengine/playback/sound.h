// A sound the player created: its tags, for as long as it lives, and the stream that plays it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/tag_list.h"
#include "base/updating_tags.h"
#include "mixer.h"
#include "opened_stream.h"
#include "stream.h"

namespace audioengine {

class Sound {
 public:
  // Opens name and starts buffering it. Null, with the reason in result, when it cannot be played.
  static std::unique_ptr<Sound> open(const std::string& name, const StreamOpener& opener, int outRate,
                                     Result& result);
  ~Sound();

  TagList& tags() { return tags_; }

  // Plays the sound on slot, ending its own earlier play: a file from its start (opened again
  // when it has played before), a station live.
  Result play(Mixer& mixer, int slot, bool paused, PlayId& play);
  // Ends every play of the sound.
  void stop(Mixer& mixer);
  // A file that no channel plays any more gives back its thread, file and buffer; it is opened
  // again when played again.
  void releaseStreamIfIdle(const Mixer& mixer);

  // The current stream, null once a file has given it back (tests).
  Stream* stream() { return stream_.get(); }

 private:
  Sound(std::string name, StreamOpener opener, int outRate)
      : name_(std::move(name)), opener_(std::move(opener)), outRate_(outRate) {}
  Result openStream(TagSink& tags, std::unique_ptr<Stream>& stream);

  std::string name_;
  StreamOpener opener_;
  int outRate_;
  TagList tags_;
  // A file opened again reads its tags again: they refresh the list (a chained file may have
  // moved on to a later link's) rather than add to it.
  UpdatingTags reopenedTags_{tags_};
  std::unique_ptr<Stream> stream_;
  bool restartable_ = false;
  bool played_ = false;
};

}  // namespace audioengine
