// A sound the player created: its tags, for as long as it lives, and the stream that plays it.
#pragma once

#include <memory>
#include <string>

#include "result.h"
#include "stream.h"
#include "stream_opener.h"
#include "tag_list.h"

namespace audioengine {

class Sound {
 public:
  // Opens name and starts buffering it. Null, with the reason in result, when it cannot be played.
  static std::unique_ptr<Sound> open(const std::string& name, const StreamOpener& opener, int outRate,
                                     Result& result);

  TagList& tags() { return tags_; }

  // A stream that plays from the start: the one buffered at open for the first play, otherwise
  // (a file played before) a new one, returned in fresh for the caller to install once nothing
  // plays the current one any more. A station keeps playing live.
  Result prepareReplay(std::unique_ptr<Stream>& fresh);
  void install(std::unique_ptr<Stream> fresh) { stream_ = std::move(fresh); }
  // For a play: the current stream (null if a restartable sound has dropped it).
  Stream* stream() { return stream_.get(); }
  void markPlayed() { played_ = true; }

  // A file that no channel plays any more gives back its thread, file and buffer; it is opened
  // again when played again.
  void dropStreamIfRestartable();

 private:
  Sound(std::string name, StreamOpener opener, int outRate)
      : name_(std::move(name)), opener_(std::move(opener)), outRate_(outRate) {}

  std::string name_;
  StreamOpener opener_;
  int outRate_;
  TagList tags_;
  // After tags_: the decoder and a station's reader write to the tags until the stream is gone.
  std::unique_ptr<Stream> stream_;
  bool restartable_ = false;
  bool played_ = false;
};

}  // namespace audioengine
