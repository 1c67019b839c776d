// A sound's tags as plain values, for comparing with what a test expects.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/tag_list.h"

namespace audioengine {

struct TagRecord {
  TagType type;
  std::string name;
  std::string text;
  bool operator==(const TagRecord& other) const {
    return type == other.type && name == other.name && text == other.text;
  }
};
void PrintTo(const TagRecord& tag, std::ostream* out);

// Every tag in index order; each text's length must count its bytes and the NUL.
std::vector<TagRecord> tagsOf(TagList& tags);
// The text of the first tag named name, or "<absent>".
std::string tagText(TagList& tags, const std::string& name);

}  // namespace audioengine
