// The ID3 tags of an MPEG audio stream, read through libmpg123: ID3v2, and ID3v1 after it.
#pragma once

#include <mpg123.h>

#include <cstddef>
#include <string>

#include "base/byte_source.h"
#include "format_signatures.h"
#include "tag_collector.h"

namespace audioengine {

// The longest ID3v2 tag read: more than any cover picture needs. A longer one is skipped unread.
constexpr std::size_t kMaxId3v2TagBytes = std::size_t{8} << 20;

// libmpg123 lets each ID3v2 tag replace the one before and holds each whole, however long it
// claims to be; but a file's tag is its first (other taggers write theirs in front of one already
// there). So the decoder is told to skip every tag, and the first is read here, through a handle
// of its own.
// The first bytes of a stream: its ID3v2 tag when it starts with one no longer than
// kMaxId3v2TagBytes, else as much of the tag's header as there is.
std::string readStreamHead(ByteSource& bytes);

// Adds the ID3v2 tags of head (as readStreamHead read it) when it holds a readable tag, and the
// ID3v1 tag the opened handle found.
void collectId3Tags(mpg123_handle& handle, const std::string& head, TagCollector& tags);

}  // namespace audioengine
