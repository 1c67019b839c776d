// Picks the decoder for a stream by its content, never by a file name.
#pragma once

#include <memory>
#include <string>

#include "base/data_source.h"
#include "base/tag_sink.h"
#include "rewinding_byte_source.h"

namespace audioengine {

// Finds the format from the first bytes (and the content type hint), rewinds, and opens the
// matching decoder, which reads from bytes for as long as it lives. Reports the tags found while
// opening to tags (for a file, fallbackTitle, its name, stands in for a missing title; empty for a
// network stream), and a chained stream's later ones as they come. Null when the bytes are not a
// stream it can decode.
std::unique_ptr<DataSource> openDataSource(RewindingByteSource& bytes, TagSink& tags,
                                           const std::string& fallbackTitle);

}  // namespace audioengine
