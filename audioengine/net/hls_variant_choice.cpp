// Which of a master playlist's streams to play, and which codecs the engine decodes.
#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "hls_playlist.h"

namespace audioengine::net {
namespace {

template <std::size_t N>
bool isAmong(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// AAC LC, HE-AAC and HE-AACv2; MP3 as MPEG-4 audio object 34, and as MPEG-1 and MPEG-2 audio.
constexpr std::string_view kAudioCodecs[] = {"mp4a.40.2", "mp4a.40.5", "mp4a.40.29", "mp4a.40.34",
                                             "mp4a.6b",   "mp4a.69",   "flac",       "opus"};
// Named by their family before the first '.', whatever profile and level follow.
constexpr std::string_view kVideoFamilies[] = {"avc1", "hvc1", "hev1", "vp09", "av01"};

}  // namespace

bool hlsAudioCodecDecodable(std::string_view codec) { return isAmong(asciiLower(codec), kAudioCodecs); }

bool hlsCodecDecodable(std::string_view codec) {
  const std::string name = asciiLower(codec);
  const std::string_view family = std::string_view(name).substr(0, name.find('.'));
  return isAmong(name, kAudioCodecs) || isAmong(family, kVideoFamilies);
}

const HlsVariant* chooseVariant(const HlsMasterPlaylist& master,
                                const std::function<bool(std::string_view codec)>& decodable) {
  const HlsVariant* chosen = nullptr;
  for (const HlsVariant& variant : master.variants) {
    const bool playable = std::all_of(variant.codecs.begin(), variant.codecs.end(),
                                      [&](const std::string& codec) { return decodable(codec); });
    if (playable && (chosen == nullptr || variant.bandwidth > chosen->bandwidth)) chosen = &variant;
  }
  return chosen;
}

const HlsRendition* audioRendition(const HlsMasterPlaylist& master, const HlsVariant& variant) {
  if (variant.audioGroup.empty()) return nullptr;
  const HlsRendition* first = nullptr;
  for (const HlsRendition& rendition : master.renditions) {
    if (rendition.type != "AUDIO" || rendition.groupId != variant.audioGroup || rendition.uri.empty()) continue;
    if (rendition.isDefault) return &rendition;
    if (first == nullptr) first = &rendition;
  }
  return first;
}

}  // namespace audioengine::net
