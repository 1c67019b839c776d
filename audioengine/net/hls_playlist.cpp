/*
 * Turns playlist text into one of the HlsPlaylist outcomes. The size and the header line are
 * checked first, then the rest is cut into trimmed views, and the tags among them decide whether
 * the master or the media reader runs. The lines are views into the caller's text, which must stay
 * alive until parsing returns.
 */
#include "hls_playlist.h"

#include <algorithm>

#include "hls_readers.h"
#include "hls_values.h"

namespace audioengine::net {
namespace {

using Outcome = HlsPlaylist::Outcome;

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
constexpr std::string_view kHeader = "#EXTM3U";

std::size_t lineLength(std::string_view text) { return std::min(text.find_first_of("\r\n"), text.size()); }

// The lines after the first, trimmed, blank ones left out; null past the line bounds.
std::optional<std::vector<std::string_view>> linesAfterHeader(std::string_view text) {
  std::vector<std::string_view> lines;
  // count includes the header and blank lines, so blank lines cannot get round the bound. Exactly
  // kMaxHlsPlaylistLines lines pass; text left after them gives null.
  for (std::size_t count = 0; !text.empty(); ++count) {
    const std::size_t length = lineLength(text);
    if (length > kMaxHlsLineBytes || count == kMaxHlsPlaylistLines) return std::nullopt;
    const std::string_view line = hlsTrimmedBlanks(text.substr(0, length));
    if (count > 0 && !line.empty()) lines.push_back(line);
    text.remove_prefix(length);
    // CRLF is taken as one ending; taken singly, its two characters would count as two lines.
    if (text.substr(0, 2) == "\r\n") {
      text.remove_prefix(2);
    } else if (!text.empty()) {
      text.remove_prefix(1);
    }
  }
  return lines;
}

Outcome kindOf(const std::vector<std::string_view>& lines) {
  bool master = false;
  bool media = false;
  for (const std::string_view line : lines) {
    const std::optional<HlsTag> tag = hlsTag(line);
    if (!tag) continue;
    master = master || tag->name == "#EXT-X-STREAM-INF";
    media = media || tag->name == "#EXTINF" || tag->name == "#EXT-X-TARGETDURATION";
  }
  // Equal flags mean both kinds of tag were seen, or neither.
  if (master == media) return Outcome::Invalid;
  return master ? Outcome::Master : Outcome::Media;
}

}  // namespace

// The name keeps its '#', and the split is at the first colon: "#EXTINF:9.5,Song" gives "#EXTINF"
// and "9.5,Song". A tag without a colon has an empty value.
std::optional<HlsTag> hlsTag(std::string_view line) {
  if (line.substr(0, 4) != "#EXT") return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HlsTag{line, {}};
  return HlsTag{line.substr(0, colon), line.substr(colon + 1)};
}

HlsPlaylist parseHlsPlaylist(std::string_view text) {
  HlsPlaylist playlist;
  if (text.size() > kMaxHlsPlaylistBytes) {
    playlist.outcome = Outcome::TooLarge;
    return playlist;
  }
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  if (hlsTrimmedBlanks(text.substr(0, lineLength(text))) != kHeader) {
    playlist.outcome = Outcome::NotHls;
    return playlist;
  }
  const std::optional<std::vector<std::string_view>> lines = linesAfterHeader(text);
  if (!lines) {
    playlist.outcome = Outcome::TooLarge;
    return playlist;
  }
  playlist.outcome = kindOf(*lines);
  if (playlist.outcome == Outcome::Master) playlist.master = readHlsMasterPlaylist(*lines);
  if (playlist.outcome == Outcome::Media) {
    playlist.outcome = readHlsMediaPlaylist(*lines, playlist.media);
    // The reader fills media as it goes, so a failure part way would otherwise leave segments
    // beside a failed outcome.
    if (playlist.outcome != Outcome::Media) playlist.media = {};
  }
  return playlist;
}

}  // namespace audioengine::net
