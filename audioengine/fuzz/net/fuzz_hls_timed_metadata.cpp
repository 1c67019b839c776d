// Where an HLS segment keeps its timed metadata (the leading ID3 tag of packed audio, the emsg
// boxes of fragmented MP4) and the title read from such a tag, fed arbitrary segments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/id3v2_tag.h"
#include "net/hls_timed_metadata.h"

using namespace audioengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view segment(reinterpret_cast<const char*>(data), size);
  const std::size_t leading = net::leadingId3Length(segment);
  if (leading > segment.size()) std::abort();
  readId3Title(segment.substr(0, leading));
  for (std::string_view tag : net::emsgId3Tags(segment)) {
    if (tag.data() < segment.data() || tag.data() + tag.size() > segment.data() + segment.size()) std::abort();
    if (tag.substr(0, 3) != "ID3") std::abort();
    if (const std::optional<Id3Title> title = readId3Title(tag)) {
      if (title->title.empty() && title->artist.empty()) std::abort();
      streamTitleOf(*title);
    }
  }
  return 0;
}
