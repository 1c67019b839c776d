// Reads a media playlist: its segments with the tags in force for each.
#include <limits>
#include <utility>

#include "hls_attributes.h"
#include "hls_readers.h"
#include "hls_values.h"

namespace audioengine::net {
namespace {

using Outcome = HlsPlaylist::Outcome;
using Method = HlsKey::Method;

constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();

std::optional<HlsByteRange> boundedRange(uint64_t length, uint64_t offset) {
  if (length > kMaxUint64 - offset) return std::nullopt;
  return HlsByteRange{length, offset};
}

// A key that cannot be read is one that cannot be used.
HlsKey keyOf(std::string_view value) {
  const HlsKey unusable{Method::Other, {}, {}};
  const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
  if (!attributes) return unusable;
  const std::optional<std::string_view> method = attributes->enumeratedString("METHOD");
  if (method == "NONE") return HlsKey{};
  const std::optional<std::string_view> keyFormat = attributes->optionalQuotedString("KEYFORMAT");
  const std::optional<std::string_view> uri = attributes->quotedString("URI");
  if (!keyFormat || !(keyFormat->empty() || *keyFormat == "identity") || !uri) return unusable;
  HlsKey key;
  if (method == "AES-128") {
    key.method = Method::Aes128;
  } else if (method == "SAMPLE-AES") {
    key.method = Method::SampleAes;
  } else {
    return unusable;
  }
  key.uri = *uri;
  if (attributes->has("IV")) {
    const std::optional<std::string_view> iv = attributes->enumeratedString("IV");
    key.iv = iv ? hlsHex128(*iv) : std::nullopt;
    if (!key.iv) return unusable;
  }
  return key;
}

std::optional<HlsMap> mapOf(std::string_view value) {
  const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
  if (!attributes) return std::nullopt;
  const std::optional<std::string_view> uri = attributes->quotedString("URI");
  const std::optional<std::string_view> range = attributes->optionalQuotedString("BYTERANGE");
  if (!uri || !range) return std::nullopt;
  HlsMap map{std::string(*uri), std::nullopt};
  if (range->empty()) return map;
  const std::optional<HlsWrittenByteRange> written = hlsByteRange(*range);
  if (!written) return std::nullopt;
  // There is no previous range for an initialisation section to continue.
  map.byteRange = boundedRange(written->length, written->offset.value_or(0));
  if (!map.byteRange) return std::nullopt;
  return map;
}

Outcome readSequenceNumber(std::string_view value, uint64_t& number) {
  const std::optional<uint64_t> read = hlsDecimalInteger(value);
  if (!read) return Outcome::Invalid;
  number = *read;
  return Outcome::Media;
}

class MediaReader {
 public:
  explicit MediaReader(HlsMediaPlaylist& media) : media_(media) {}

  // Media while the playlist can still be followed.
  Outcome take(std::string_view line);
  // After the last line: the numbers of the segments, which need the whole playlist's tags.
  Outcome finish();

 private:
  Outcome takeTag(const HlsTag& tag);
  Outcome takeSegment(std::string_view uri);
  void takeExtinf(std::string_view value);
  void takeTargetDuration(std::string_view value);
  void takeKey(HlsKey key);
  std::optional<HlsByteRange> resolvedRange(const HlsWrittenByteRange& written, std::string_view uri) const;

  HlsMediaPlaylist& media_;
  std::optional<double> targetDuration_;
  // What the tags so far say of the next segment.
  HlsSegment next_;
  std::optional<HlsWrittenByteRange> nextRange_;
  // In force until the next of their tags.
  HlsKey key_;
  std::optional<HlsMap> map_;
  bool keySinceSegment_ = false;
  uint64_t discontinuities_ = 0;
  std::size_t segmentTextBytes_ = 0;
};

Outcome MediaReader::take(std::string_view line) {
  if (line.front() != '#') return takeSegment(line);
  const std::optional<HlsTag> tag = hlsTag(line);
  return tag ? takeTag(*tag) : Outcome::Media;
}

Outcome MediaReader::takeTag(const HlsTag& tag) {
  if (tag.name == "#EXTINF") {
    takeExtinf(tag.value);
  } else if (tag.name == "#EXT-X-TARGETDURATION") {
    takeTargetDuration(tag.value);
  } else if (tag.name == "#EXT-X-MEDIA-SEQUENCE") {
    return readSequenceNumber(tag.value, media_.mediaSequence);
  } else if (tag.name == "#EXT-X-DISCONTINUITY-SEQUENCE") {
    return readSequenceNumber(tag.value, media_.discontinuitySequence);
  } else if (tag.name == "#EXT-X-DISCONTINUITY") {
    next_.discontinuity = true;
  } else if (tag.name == "#EXT-X-ENDLIST") {
    media_.endList = true;
  } else if (tag.name == "#EXT-X-KEY") {
    takeKey(keyOf(tag.value));
  } else if (tag.name == "#EXT-X-MAP") {
    // Without its initialisation section no segment after it decodes.
    map_ = mapOf(tag.value);
    if (!map_) return Outcome::Invalid;
  } else if (tag.name == "#EXT-X-BYTERANGE") {
    // Without its range the segment would be the whole resource: the wrong bytes.
    nextRange_ = hlsByteRange(tag.value);
    if (!nextRange_) return Outcome::Invalid;
  }
  return Outcome::Media;
}

// "<duration>,[<title>]"; a duration that cannot be read leaves the segment at 0 and untitled.
void MediaReader::takeExtinf(std::string_view value) {
  const std::size_t comma = value.find(',');
  const std::optional<double> seconds = hlsDecimalFloat(hlsTrimmedBlanks(value.substr(0, comma)));
  if (!seconds || *seconds > kMaxHlsDurationSeconds) return;
  next_.duration = *seconds;
  next_.title = comma == std::string_view::npos ? std::string_view() : hlsTrimmedBlanks(value.substr(comma + 1));
}

// Written as an integer; a fraction is as usable.
void MediaReader::takeTargetDuration(std::string_view value) {
  const std::optional<double> seconds = hlsDecimalFloat(value);
  if (seconds && *seconds > 0 && *seconds <= kMaxHlsDurationSeconds) targetDuration_ = seconds;
}

void MediaReader::takeKey(HlsKey key) {
  // A segment may have one key for each KEYFORMAT: one this engine can use wins over one it cannot.
  const bool keepUsable = keySinceSegment_ && key_.method != Method::Other && key.method == Method::Other;
  if (!keepUsable) key_ = std::move(key);
  keySinceSegment_ = true;
}

Outcome MediaReader::takeSegment(std::string_view uri) {
  HlsSegment segment = std::exchange(next_, HlsSegment());
  if (nextRange_) {
    segment.byteRange = resolvedRange(*nextRange_, uri);
    nextRange_.reset();
    if (!segment.byteRange) return Outcome::Invalid;
  }
  segmentTextBytes_ += uri.size() + key_.uri.size() + (map_ ? map_->uri.size() : 0) + segment.title.size();
  if (segmentTextBytes_ > kMaxHlsSegmentTextBytes) return Outcome::TooLarge;
  segment.uri = uri;
  segment.key = key_;
  segment.map = map_;
  if (segment.discontinuity) ++discontinuities_;
  segment.discontinuitySequence = discontinuities_;
  keySinceSegment_ = false;
  media_.segments.push_back(std::move(segment));
  return Outcome::Media;
}

// Without an offset a range continues the previous segment's, which must be of the same resource.
std::optional<HlsByteRange> MediaReader::resolvedRange(const HlsWrittenByteRange& written,
                                                        std::string_view uri) const {
  if (written.offset) return boundedRange(written.length, *written.offset);
  if (media_.segments.empty()) return std::nullopt;
  const HlsSegment& previous = media_.segments.back();
  if (previous.uri != uri || !previous.byteRange) return std::nullopt;
  return boundedRange(written.length, previous.byteRange->offset + previous.byteRange->length);
}

Outcome MediaReader::finish() {
  if (!targetDuration_) return Outcome::Invalid;
  media_.targetDuration = *targetDuration_;
  std::vector<HlsSegment>& segments = media_.segments;
  if (!segments.empty() && (segments.size() - 1 > kMaxUint64 - media_.mediaSequence ||
                            discontinuities_ > kMaxUint64 - media_.discontinuitySequence)) {
    return Outcome::Invalid;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].sequence = media_.mediaSequence + i;
    segments[i].discontinuitySequence += media_.discontinuitySequence;
  }
  return Outcome::Media;
}

}  // namespace

Outcome readHlsMediaPlaylist(const std::vector<std::string_view>& lines, HlsMediaPlaylist& media) {
  MediaReader reader(media);
  for (const std::string_view line : lines) {
    const Outcome outcome = reader.take(line);
    if (outcome != Outcome::Media) return outcome;
  }
  return reader.finish();
}

}  // namespace audioengine::net
