#include "core/data_source.h"
#include "decoders.h"
#include "format_sniffer.h"
#include "rewinding_byte_source.h"

namespace audioengine {
namespace {

// A small look first: a station need not send the whole window before it can start playing.
StreamFormat sniff(RewindingByteSource& bytes) {
  const std::size_t tagLength = id3v2TagLength(bytes.peek(0, 10));
  StreamFormat format = StreamFormat::Unknown;
  for (std::size_t window : {kSniffWindow / 4, kSniffWindow}) {
    const std::string_view head = bytes.peek(tagLength, window);
    format = sniffFormat(head, tagLength != 0, bytes.contentType());
    if (format != StreamFormat::Unknown || head.size() < window) break;
  }
  return format;
}

std::unique_ptr<DataSource> openFormat(StreamFormat format, std::unique_ptr<ByteSource> bytes, TagCollector& tags,
                                       TagList& list) {
  switch (format) {
    case StreamFormat::Wav:
      return openWav(std::move(bytes), tags, list);
    case StreamFormat::Mp3:
      return openMp3(std::move(bytes), tags, list);
    case StreamFormat::OggVorbis:
      return openOggVorbis(std::move(bytes), tags, list);
    case StreamFormat::OggOpus:
      return openOggOpus(std::move(bytes), tags, list);
    case StreamFormat::Flac:
      return openFlac(std::move(bytes), false, tags, list);
    case StreamFormat::OggFlac:
      return openFlac(std::move(bytes), true, tags, list);
    case StreamFormat::Unknown:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<DataSource> openDataSource(std::unique_ptr<ByteSource> bytes, TagList& tags,
                                           const std::string& fallbackTitle) {
  if (!bytes) return nullptr;
  auto rewinding = std::make_unique<RewindingByteSource>(std::move(bytes));
  const StreamFormat format = sniff(*rewinding);
  if (format == StreamFormat::Unknown || !rewinding->rewind()) return nullptr;
  TagCollector openingTags;
  std::unique_ptr<DataSource> source = openFormat(format, std::move(rewinding), openingTags, tags);
  if (source) openingTags.addTo(tags, fallbackTitle);
  return source;
}

}  // namespace audioengine
