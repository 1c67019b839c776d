// Where an entry of a playlist points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audioengine {

// The name to open for entry of the playlist opened as playlistName. A station's playlist names
// stations only: URLs, absolute or relative to the playlist's own. A local playlist names URLs
// and paths (in the system code page, as the player passes names), relative ones from the
// playlist's folder. Empty when the entry leads nowhere we may open.
std::string playlistEntryName(const std::string& playlistName, std::string_view entry);

// The path a "file:" URL names, percent-decoded and so in UTF-8 ("file:///C:/My%20Music/a.mp3" ->
// "C:/My Music/a.mp3"), as players save local playlists. Null for anything else; empty for a file
// URL that names no path we open.
std::optional<std::string> pathOfFileUrl(std::string_view entry);

}  // namespace audioengine
