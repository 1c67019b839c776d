// One tag of a sound: its type in the published numbering, its name and its text.
#pragma once

#include <cstdint>
#include <string>

namespace audioengine {

enum class TagType : int32_t { Unknown = 0, Id3v1 = 1, Id3v2 = 2, VorbisComment = 3, Shoutcast = 4, Icecast = 5 };

struct Tag {
  TagType type = TagType::Unknown;
  std::string name;
  std::string text;  // Windows-1251, without the terminating NUL
};

}  // namespace audioengine
