// The formats the engine plays, in one table: how each is told from a stream's first bytes (never
// from a file name) and what opens it. A new format is one more row in stream_formats.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/byte_source.h"
#include "base/data_source.h"
#include "tag_collector.h"

namespace audioengine {

// How many bytes the sniffer wants to see after any ID3v2 tag.
constexpr std::size_t kSniffWindow = 16 * 1024;

// What the sniffer knows of a stream.
struct StreamHead {
  std::string_view bytes;        // the first bytes after any ID3v2 tag, up to kSniffWindow of them
  bool afterId3v2 = false;       // whether such a tag preceded them
  std::string_view contentType;  // a station's hint; may be empty
};

struct StreamFormat {
  using Sign = bool (*)(const StreamHead& head);

  const char* name;
  // The engine's own decoder for it, or FFmpeg's demuxer of that name ("mov", "asf", ...). A
  // format with neither is known only to be refused.
  std::unique_ptr<DataSource> (*ownDecoder)(ByteSource& bytes, TagCollector& tags);
  const char* ffmpegDemuxer;
  // Whether the stream is of this format. Asked in the table's order; the first yes decides.
  Sign recognises;
  // A weaker sign (a station's content type), asked in the table's order only when no format
  // recognised the stream; null for most.
  Sign presumes = nullptr;

  // Opens the decoder on bytes, positioned at the stream's start; null when it cannot decode it.
  std::unique_ptr<DataSource> open(ByteSource& bytes, TagCollector& tags) const;
};

// head: the stream's first bytes after any ID3v2 tag (up to kSniffWindow of them); afterId3v2:
// whether such a tag preceded them; contentType: a station's hint, may be empty. Null when no
// decoder takes the stream.
const StreamFormat* sniffFormat(std::string_view head, bool afterId3v2, std::string_view contentType);

}  // namespace audioengine
