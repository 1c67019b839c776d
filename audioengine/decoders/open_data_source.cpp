#include "open_data_source.h"

#include "end_of_file_tags.h"
#include "format_signatures.h"
#include "stream_formats.h"

namespace audioengine {
namespace {

// A small look first: a station need not send the whole window before it can start playing.
const StreamFormat* sniff(RewindingByteSource& bytes) {
  const std::size_t tagLength = id3v2TagLength(bytes.peek(0, kId3v2HeaderBytes));
  const StreamFormat* format = nullptr;
  for (std::size_t window : {kSniffWindow / 4, kSniffWindow}) {
    const std::string_view head = bytes.peek(tagLength, window);
    format = sniffFormat(head, tagLength != 0, bytes.contentType());
    if (format != nullptr || head.size() < window) break;
  }
  return format;
}

}  // namespace

std::unique_ptr<DataSource> openDataSource(RewindingByteSource& bytes, TagSink& tags,
                                           const std::string& fallbackTitle) {
  const StreamFormat* format = sniff(bytes);
  if (format == nullptr || !bytes.rewind()) return nullptr;
  TagCollector openingTags(tags);
  std::unique_ptr<DataSource> decoder = format->open(bytes, openingTags);
  if (!decoder) return nullptr;
  // Taggers append APEv2 and ID3v1 to files of any format; a decoder that found tags of the
  // format's own (or read these itself) is believed.
  if (openingTags.empty()) addEndOfFileTags(bytes, openingTags);
  openingTags.reportOpened(fallbackTitle);
  return decoder;
}

}  // namespace audioengine
