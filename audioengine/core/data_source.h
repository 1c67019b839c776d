// A decoder: turns a ByteSource into PCM frames. One implementation per format.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "byte_source.h"
#include "tag_list.h"

namespace audioengine {

class DataSource {
 public:
  virtual ~DataSource() = default;

  // The format of the frames the next read returns. It may change between reads (a chained Ogg
  // stream); a read never mixes two formats.
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;

  // Decodes up to frames interleaved float frames (range -1..1) into out. Returns the frames
  // written; 0 means the end of the stream (or an error that ends it).
  virtual std::size_t read(float* out, std::size_t frames) = 0;
};

// Finds the format from the content (and the byte source's content type hint), opens the matching
// decoder and adds the stream's tags to tags. For a file (fallbackTitle not empty) the order is
// TITLE, ARTIST (empty when none), then ALBUM, YEAR, COMMENT, TRACK, GENRE when present, then the
// rest in file order; fallbackTitle, the file's name without folder and extension, is the TITLE
// when the file has none. For a network stream (fallbackTitle empty) the stream's own tags, if
// any, are appended after those the connection already added. Returns null when the bytes are not
// a stream it can decode.
std::unique_ptr<DataSource> openDataSource(std::unique_ptr<ByteSource> bytes, TagList& tags,
                                           const std::string& fallbackTitle);

}  // namespace audioengine
