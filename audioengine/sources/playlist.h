// Station playlists as directories hand them out: PLS, M3U and extended M3U (M3U8 too). Told by
// the server's media type or by their first bytes, never by a file name. Pure, and bounded: a
// huge or binary "playlist" is refused after one pass over at most kMaxPlaylistBytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audioengine {

// A radio playlist is a few hundred bytes; anything longer is not one we follow.
constexpr std::size_t kMaxPlaylistBytes = 64 * 1024;
constexpr std::size_t kMaxPlaylistEntries = 10;
constexpr std::size_t kMaxPlaylistEntryBytes = 2048;
// Playlists followed to get from a name to a stream: a playlist's entry may be a playlist, that
// one's entries may not.
constexpr int kMaxPlaylistNesting = 1;
// Enough of a stream's start to recognise a playlist without waiting for more.
constexpr std::size_t kPlaylistSniffBytes = 512;

// head: the first bytes (up to kPlaylistSniffBytes); mediaType: a station's Content-Type in lower
// case without parameters, empty for a file. A playlist is text; a playlist media type then
// decides, or else the text must start with "[playlist]" or "#EXTM3U", or have a URL or a file's
// path as its first line that is not a comment.
bool looksLikePlaylist(std::string_view head, std::string_view mediaType);

struct Playlist {
  enum class Outcome {
    Entries,       // entries holds what to try, in order (it may be empty)
    NotAPlaylist,  // not text
    TooLarge,      // longer than kMaxPlaylistBytes
    Hls,           // an HLS playlist (#EXT-X- tags): segments, not a radio stream
  };
  Outcome outcome = Outcome::NotAPlaylist;
  // The first kMaxPlaylistEntries locations as written (PLS in FileN order); entries longer than
  // kMaxPlaylistEntryBytes are passed over.
  std::vector<std::string> entries;
  // The text is UTF-8 (a byte order mark, or valid UTF-8 beyond ASCII), as M3U8 is: its paths are
  // not in the system code page yet.
  bool utf8 = false;
};

Playlist parsePlaylist(std::string_view text, std::string_view mediaType);

// Gives up to count of a stream's first bytes, waiting for them as long as it may.
using PeekContent = std::function<std::string(std::size_t count)>;

// The playlist a stream's content is, told from its first bytes and read no further than just past
// kMaxPlaylistBytes, so a huge one is refused without reading it all. None for content that only
// claimed to be one (a stream sent as audio/x-mpegurl): the decoders try it.
std::optional<Playlist> readPlaylist(const PeekContent& peek, std::string_view mediaType);

}  // namespace audioengine
