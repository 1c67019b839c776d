// The ID3 tags of an MPEG audio stream, read through libmpg123: ID3v2, and ID3v1 after it.
#pragma once

#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "format_signatures.h"
#include "tag_collector.h"

namespace audioengine {

// libmpg123 lets each ID3v2 tag replace the one before, but a file's tag is its first: other
// taggers write theirs in front of one already there. So the first tag's bytes are kept as they
// pass on their way to the decoder, and read through a handle of their own.
class FirstId3v2Tag {
 public:
  // Bytes read from the stream at offset at.
  void see(int64_t at, const char* data, std::size_t size);
  // The whole tag, or nothing when the stream starts with none or it has not been read in full;
  // nothing more is kept after.
  std::string take();

 private:
  std::string bytes_;
  std::size_t wanted_ = kId3v2HeaderBytes;
};

// Adds the tags that the opened handle found to tags, the ID3v2 ones from firstTag (as
// FirstId3v2Tag took it) when it holds a readable tag.
void collectId3Tags(mpg123_handle& handle, const std::string& firstTag, TagCollector& tags);

}  // namespace audioengine
