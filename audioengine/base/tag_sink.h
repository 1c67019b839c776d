// Where decoders and the station reader report a stream's tags. The sound that owns the tags
// hands one to each stream it opens and outlives it; reports may come from the stream's threads.
#pragma once

#include <vector>

#include "tag.h"

namespace audioengine {

class TagSink {
 public:
  virtual ~TagSink() = default;
  // Tags found while the stream opens, in the order the player reads them.
  virtual void found(std::vector<Tag> tags) = 0;
  // A tag whose text changed while the stream plays: a station's title, a chained stream's next
  // link. It replaces the tag of the same name.
  virtual void changed(Tag tag) = 0;
};

}  // namespace audioengine
