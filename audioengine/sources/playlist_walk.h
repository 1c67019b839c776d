// A playlist is walked here, whatever brought it (a file, a station's answer, a station's
// reconnect): its entries in order, each named as the playlist's place makes it, the first that
// opens winning, all within one deadline and at most kMaxPlaylistNesting playlists deep.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "decoders/rewinding_byte_source.h"
#include "net/hls_playlist.h"
#include "playlist.h"

namespace audioengine {

// The playlist the bytes are, told from their first bytes; they still start at their beginning
// for the decoders.
std::optional<Playlist> playlistIn(RewindingByteSource& bytes);

// The whole HLS playlist the bytes are (a playlist that said so at its start); an outcome of
// TooLarge or Invalid when it cannot be followed.
net::HlsPlaylist hlsPlaylistIn(RewindingByteSource& bytes);

// Opens the entry named name, found nesting playlists deep.
using OpenEntry = std::function<Result(const std::string& name, int nesting)>;

// The first entry that opens (Ok), or why the last one tried did not: UnsupportedFormat when the
// playlist is too deep or names nothing to try, NetworkError once the deadline has passed.
// playlistName is the name the playlist was opened by, nesting the playlists followed to it.
Result walkPlaylist(const std::string& playlistName, const Playlist& playlist, int nesting,
                    std::chrono::steady_clock::time_point deadline, const OpenEntry& openEntry);

}  // namespace audioengine
