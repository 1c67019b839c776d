// The 128-byte ID3v1 tag at the end of a file ("TAG", then fixed-width fields).
#pragma once

#include <cstddef>
#include <string_view>

#include "tag_collector.h"

namespace audioengine {

constexpr std::size_t kId3v1Bytes = 128;

bool isId3v1Tag(std::string_view bytes);

// Adds the tag's fields that tags lacks: a file's other tags are fuller and win.
void addId3v1Tag(std::string_view tag, TagCollector& tags);

}  // namespace audioengine
