/*
 * Remembers the last joined title, so a tag repeated with the same text reaches the sink once.
 */
#include "timed_title.h"

#include <optional>

namespace audioengine {

void TimedTitle::report(std::string_view id3) {
  const std::optional<Id3Title> found = readId3Title(id3);
  if (!found || streamTitleOf(*found) == title_) return;
  title_ = streamTitleOf(*found);
  tags_.changed({TagType::Icecast, "StreamTitle", title_});
}

}  // namespace audioengine
