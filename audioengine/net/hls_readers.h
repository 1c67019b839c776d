// What parseHlsPlaylist hands the master and the media playlist readers: the lines after #EXTM3U,
// trimmed, blank ones left out, each a tag ("#EXT..."), a comment ("#...") or a URI.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hls_playlist.h"

namespace audioengine::net {

struct HlsTag {
  std::string_view name;   // "#EXTINF"
  std::string_view value;  // after the ':', empty when there is none
};

// Null for a comment or a URI.
std::optional<HlsTag> hlsTag(std::string_view line);

// Media; Invalid where a value cannot be followed; TooLarge past kMaxHlsSegmentTextBytes.
HlsPlaylist::Outcome readHlsMediaPlaylist(const std::vector<std::string_view>& lines, HlsMediaPlaylist& media);

HlsMasterPlaylist readHlsMasterPlaylist(const std::vector<std::string_view>& lines);

}  // namespace audioengine::net
