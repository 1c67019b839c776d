#include "end_of_file_tags.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_1251.h"
#include "format_signatures.h"
#include "id3v1_tag.h"
#include "wave_header.h"

namespace audioengine {
namespace {

constexpr std::size_t kApeFooterBytes = 32;
// Items past this (cover art, mostly, which taggers write last) are not read.
constexpr std::size_t kMaxApeItemBytes = 1 << 20;
constexpr uint32_t kApeTagHasHeader = 1u << 31;
constexpr uint32_t kApeFooterIsHeader = 1u << 29;
constexpr uint32_t kApeItemKind = 6;  // 0 text, 2 binary, 4 a link
constexpr uint32_t kApeTextItem = 0;

std::string readAt(ByteSource& bytes, int64_t offset, std::size_t length) {
  std::string out(length, '\0');
  out.resize(bytes.seek(offset) ? readFully(bytes, out.data(), length) : 0);
  return out;
}

// Each item: value length, flags, key (ASCII, NUL-terminated), value.
void addApeItems(std::string_view items, uint32_t count, TagCollector& tags) {
  std::size_t at = 0;
  for (uint32_t i = 0; i < count && at + 8 < items.size(); ++i) {
    const uint32_t length = littleEndian32(items, at);
    const uint32_t flags = littleEndian32(items, at + 4);
    const std::size_t keyEnd = items.find('\0', at + 8);
    if (keyEnd == std::string_view::npos || length > items.size() - keyEnd - 1) return;
    const std::string_view key = items.substr(at + 8, keyEnd - at - 8);
    const std::string_view value = items.substr(keyEnd + 1, length);
    at = keyEnd + 1 + length;
    std::string name = engineTagName(key);
    if ((flags & kApeItemKind) != kApeTextItem || tags.has(name)) continue;
    // A list of values is NUL-separated: the first is the one shown, as FFmpeg does. APEv1 tags
    // held the system code page rather than UTF-8.
    tags.add(TagType::Unknown, std::move(name), utf8Or1251To1251(value.substr(0, value.find('\0'))));
  }
}

// The APEv2 tag whose footer ends at end: its footer, or nothing when there is none.
std::string apeFooterEndingAt(ByteSource& bytes, int64_t end) {
  if (end < static_cast<int64_t>(kApeFooterBytes)) return {};
  std::string footer = readAt(bytes, end - kApeFooterBytes, kApeFooterBytes);
  if (footer.size() != kApeFooterBytes || !hasAt(footer, 0, "APETAGEX")) return {};
  const uint32_t length = littleEndian32(footer, 12);  // the items and this footer
  if ((littleEndian32(footer, 20) & kApeFooterIsHeader) || length < kApeFooterBytes || length > end) return {};
  return footer;
}

void addApeTagEndingAt(ByteSource& bytes, int64_t end, TagCollector& tags) {
  const std::string footer = apeFooterEndingAt(bytes, end);
  if (footer.empty()) return;
  const uint32_t length = littleEndian32(footer, 12);
  const uint32_t count = littleEndian32(footer, 16);
  const std::size_t itemBytes = std::min<std::size_t>(length - kApeFooterBytes, kMaxApeItemBytes);
  addApeItems(readAt(bytes, end - length, itemBytes), count, tags);
}

// Where the ID3v1 tag at the end of bytes starts, or its size when there is none.
int64_t id3v1Start(ByteSource& bytes, int64_t size) {
  if (size < static_cast<int64_t>(kId3v1Bytes)) return size;
  return isId3v1Tag(readAt(bytes, size - kId3v1Bytes, kId3v1Bytes)) ? size - static_cast<int64_t>(kId3v1Bytes) : size;
}

}  // namespace

void addEndOfFileTags(ByteSource& bytes, TagCollector& tags) {
  const int64_t size = bytes.size();
  if (!bytes.seekable() || size < 0) return;
  const int64_t resume = bytes.tell();
  const int64_t id3v1At = id3v1Start(bytes, size);
  addApeTagEndingAt(bytes, id3v1At, tags);
  if (id3v1At != size) addId3v1Tag(readAt(bytes, id3v1At, kId3v1Bytes), tags);
  bytes.seek(resume);
}

int64_t endOfFileTagsStart(ByteSource& bytes) {
  const int64_t size = bytes.size();
  if (!bytes.seekable() || size < 0) return size;
  const int64_t resume = bytes.tell();
  const int64_t id3v1At = id3v1Start(bytes, size);
  const std::string footer = apeFooterEndingAt(bytes, id3v1At);
  int64_t start = id3v1At;
  if (!footer.empty()) {
    const bool hasHeader = littleEndian32(footer, 20) & kApeTagHasHeader;
    const int64_t tagStart = id3v1At - littleEndian32(footer, 12) - (hasHeader ? kApeFooterBytes : 0);
    // A footer that claims a header before the file's start is no tag to cut off the audio for.
    if (tagStart >= 0) start = tagStart;
  }
  bytes.seek(resume);
  return start;
}

}  // namespace audioengine
