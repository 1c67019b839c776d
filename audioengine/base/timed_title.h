// The title a stream's timed metadata carries (an ID3 tag sent beside the audio, as HLS stations
// do in each of their segment kinds) reported as an ICY station's StreamTitle is: each time it
// changes, as a change of the tag, so that the player sees it updated.
#pragma once

#include <string>
#include <string_view>

#include "id3v2_tag.h"
#include "tag_sink.h"

namespace audioengine {

class TimedTitle {
 public:
  explicit TimedTitle(TagSink& tags) : tags_(tags) {}

  // id3: one ID3v2 tag. One without a title, or with the title already reported, changes nothing.
  void report(std::string_view id3);

 private:
  TagSink& tags_;
  std::string title_;
};

}  // namespace audioengine
