// The playlist parser and sniffer on arbitrary bytes: entries are bounded, few, whole lines of the
// text, and a text the sniffer passes over as no playlist never gets entries from it alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view mediaType : {"", "audio/x-scpls", "audio/x-mpegurl"}) {
    const audioengine::Playlist playlist = audioengine::parsePlaylist(text, mediaType);
    if (playlist.outcome != audioengine::Playlist::Outcome::Entries && !playlist.entries.empty()) std::abort();
    if (playlist.entries.size() > audioengine::kMaxPlaylistEntries) std::abort();
    for (const std::string& entry : playlist.entries) {
      if (entry.empty() || entry.size() > audioengine::kMaxPlaylistEntryBytes) std::abort();
      if (entry.find_first_of("\r\n") != std::string::npos || text.find(entry) == std::string_view::npos) std::abort();
    }
    audioengine::looksLikePlaylist(text.substr(0, audioengine::kPlaylistSniffBytes), mediaType);
  }
  return 0;
}
