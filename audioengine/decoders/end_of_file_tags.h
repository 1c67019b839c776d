// The tags that taggers append to a file of any format: an APEv2 tag, an ID3v1 tag, or an APEv2
// tag and an ID3v1 tag after it.
#pragma once

#include "base/byte_source.h"
#include "tag_collector.h"

namespace audioengine {

// Adds the APEv2 tag's text items, then the ID3v1 fields it lacks, when bytes (seekable) ends
// with them. Leaves bytes where it was.
void addEndOfFileTags(ByteSource& bytes, TagCollector& tags);

// Where those tags start in bytes (seekable): its size when it ends with none. Leaves bytes where
// it was.
int64_t endOfFileTagsStart(ByteSource& bytes);

}  // namespace audioengine
