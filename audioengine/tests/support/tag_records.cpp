/*
 * Copies a TagList out through its indexed get() into plain records or a single text, and prints a
 * record readably when a comparison fails.
 */
#include "tag_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace audioengine {

// 1251 text printed as escapes, so a failure reads the same in any terminal.
void PrintTo(const TagRecord& tag, std::ostream* out) {
  *out << "{" << static_cast<int>(tag.type) << ", " << tag.name << ", \"";
  // Taken as unsigned char, a byte of 0x80 or more stays positive, so both kHex indexes lie within
  // 0 to 15: 0xD2 prints as \xD2.
  for (unsigned char c : tag.text) {
    if (c >= 0x20 && c < 0x7F) {
      *out << c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      *out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  *out << "\"}";
}

std::vector<TagRecord> tagsOf(TagList& tags) {
  std::vector<TagRecord> out;
  TagList::View view;
  for (std::size_t i = 0; tags.get(i, view); ++i) {
    EXPECT_EQ(view.dataLength, std::strlen(view.data) + 1) << view.name;
    out.push_back({view.type, view.name, view.data});
  }
  return out;
}

std::string tagText(TagList& tags, const std::string& name) {
  TagList::View view;
  for (std::size_t i = 0; tags.get(i, view); ++i) {
    if (name == view.name) return view.data;
  }
  return "<absent>";
}

}  // namespace audioengine
