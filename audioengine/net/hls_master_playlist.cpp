// Reads a master playlist: its variants (each an EXT-X-STREAM-INF and the URI line after it) and
// its renditions (EXT-X-MEDIA). A tag that cannot be read names nothing.
#include <utility>

#include "hls_attributes.h"
#include "hls_readers.h"
#include "hls_values.h"

namespace audioengine::net {
namespace {

// Null only when there are too many codecs. Blank pieces are dropped before the bound is checked,
// so "mp4a.40.2, ,avc1" gives two codecs, and an empty list gives none.
std::optional<std::vector<std::string>> codecsOf(std::string_view list) {
  std::vector<std::string> codecs;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view codec = hlsTrimmedBlanks(list.substr(0, comma));
    if (!codec.empty()) {
      if (codecs.size() == kMaxHlsVariantCodecs) return std::nullopt;
      codecs.emplace_back(codec);
    }
    // Removes the piece and its comma: for "mp4a.40.2,avc1" the comma is at 9, so 10 characters
    // go. The last piece has no comma and empties the list, which ends the loop.
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return codecs;
}

// All but the URI, which is on the next line.
std::optional<HlsVariant> variantOf(std::string_view value) {
  const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
  if (!attributes) return std::nullopt;
  const std::optional<uint64_t> bandwidth = attributes->decimalInteger("BANDWIDTH");
  const std::optional<std::string_view> codecs = attributes->optionalQuotedString("CODECS");
  const std::optional<std::string_view> audioGroup = attributes->optionalQuotedString("AUDIO");
  // BANDWIDTH has to be present and readable. The other two may be absent, and are null here only
  // when written without quotes.
  if (!bandwidth || !codecs || !audioGroup) return std::nullopt;
  std::optional<std::vector<std::string>> codecList = codecsOf(*codecs);
  if (!codecList) return std::nullopt;
  HlsVariant variant;
  variant.bandwidth = *bandwidth;
  variant.codecs = std::move(*codecList);
  variant.audioGroup = *audioGroup;
  return variant;
}

// Copies the views into the rendition's own strings, so it does not depend on the playlist text. A
// missing TYPE, GROUP-ID or NAME drops the whole rendition, whereas DEFAULT and AUTOSELECT fall
// back to false.
std::optional<HlsRendition> renditionOf(std::string_view value) {
  const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
  if (!attributes) return std::nullopt;
  const std::optional<std::string_view> type = attributes->enumeratedString("TYPE");
  const std::optional<std::string_view> groupId = attributes->quotedString("GROUP-ID");
  const std::optional<std::string_view> name = attributes->quotedString("NAME");
  const std::optional<std::string_view> uri = attributes->optionalQuotedString("URI");
  const std::optional<std::string_view> language = attributes->optionalQuotedString("LANGUAGE");
  if (!type || !groupId || !name || !uri || !language) return std::nullopt;
  HlsRendition rendition;
  rendition.type = *type;
  rendition.groupId = *groupId;
  rendition.uri = *uri;
  rendition.name = *name;
  rendition.language = *language;
  rendition.isDefault = attributes->yes("DEFAULT");
  rendition.autoselect = attributes->yes("AUTOSELECT");
  return rendition;
}

}  // namespace

// Lines must not be empty, as front() is called on each; linesAfterHeader() leaves blank ones out.
// The variants keep the order of their URI lines.
HlsMasterPlaylist readHlsMasterPlaylist(const std::vector<std::string_view>& lines) {
  HlsMasterPlaylist master;
  // The variant whose URI comes next; the URI of one that cannot be read is passed over.
  std::optional<HlsVariant> pending;
  for (const std::string_view line : lines) {
    if (line.front() != '#') {
      if (pending) {
        pending->uri = line;
        master.variants.push_back(std::move(*pending));
        // A moved-from optional still holds a value, so without the reset a second URI line would
        // add another variant built from the emptied one.
        pending.reset();
      }
      continue;
    }
    // Comments and other tags leave pending alone, so they may stand between a variant's tag and
    // its URI.
    const std::optional<HlsTag> tag = hlsTag(line);
    if (!tag) continue;
    if (tag->name == "#EXT-X-STREAM-INF") {
      // Replaces a variant still waiting for its URI, even with null: of two such tags in a row,
      // only the latter can take the next URI line.
      pending = variantOf(tag->value);
    } else if (tag->name == "#EXT-X-MEDIA") {
      std::optional<HlsRendition> rendition = renditionOf(tag->value);
      if (rendition) master.renditions.push_back(std::move(*rendition));
    }
  }
  return master;
}

}  // namespace audioengine::net
