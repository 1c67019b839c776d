#include "playlist.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "base/ascii.h"
#include "base/text_1251.h"

namespace audioengine {
namespace {

enum class Format { Pls, M3u };

bool isPlsMediaType(std::string_view type) { return type == "audio/x-scpls" || type == "application/pls+xml"; }
bool isM3uMediaType(std::string_view type) { return type == "audio/x-mpegurl" || type == "audio/mpegurl"; }

// Text in any 8-bit code page or UTF-8: no control bytes but tab and line ends.
bool isText(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
  });
}

std::string_view trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
  return text;
}

// Calls take(line) for each trimmed line (CR, LF or CRLF ends) until it returns false. The last
// line of a head cut short may be incomplete.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    if (!take(trimmed(text.substr(0, end)))) return;
    text.remove_prefix(end);
    if (!text.empty() && text.front() == '\r') text.remove_prefix(1);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  }
}

std::string_view firstLine(std::string_view text, bool skipComments) {
  std::string_view found;
  forEachLine(text, [&](std::string_view line) {
    if (line.empty() || (skipComments && line.front() == '#')) return true;
    found = line;
    return false;
  });
  return found;
}

bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool hasUrlScheme(std::string_view line) {
  const std::size_t colon = line.find("://");
  if (colon == 0 || colon == std::string_view::npos || !isAlpha(line[0])) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return isAlnum(c) || c == '+' || c == '-' || c == '.'; });
}

// "mp3" or "ogg", never "2" as in "version 1.2".
bool looksLikeExtension(std::string_view text) {
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), isAlnum) &&
         std::any_of(text.begin(), text.end(), isAlpha);
}

// A line a headerless M3U starts with: a URL, or a path to a file, absolute or ending in an
// extension ("Music\tone.mp3"). Prose and markup are neither.
bool looksLikeLocation(std::string_view line) {
  if (hasUrlScheme(line)) return true;
  if (line.empty() || line.size() > kMaxPlaylistEntryBytes || line.find_first_of("<>\"|*") != std::string_view::npos) {
    return false;
  }
  const bool absolute = line[0] == '/' || line[0] == '\\' ||
                        (line.size() > 2 && isAlpha(line[0]) && line[1] == ':' && (line[2] == '\\' || line[2] == '/'));
  const std::size_t dot = line.rfind('.');
  return absolute || (dot != std::string_view::npos && dot > 0 && looksLikeExtension(line.substr(dot + 1)));
}

Format formatOf(std::string_view text, std::string_view mediaType) {
  const std::string_view first = firstLine(text, false);
  if (startsWithIgnoreCase(first, "[playlist]")) return Format::Pls;
  if (startsWithIgnoreCase(first, "#EXTM3U")) return Format::M3u;
  return isPlsMediaType(mediaType) ? Format::Pls : Format::M3u;
}

void addEntry(std::vector<std::string>& entries, std::string_view location) {
  if (!location.empty() && location.size() <= kMaxPlaylistEntryBytes && entries.size() < kMaxPlaylistEntries) {
    entries.emplace_back(location);
  }
}

// "FileN=location" lines in order of N; Title, Length, NumberOfEntries and Version say nothing
// about what to play.
std::vector<std::string> plsEntries(std::string_view text) {
  std::vector<std::pair<uint32_t, std::string_view>> files;
  forEachLine(text, [&](std::string_view line) {
    if (!startsWithIgnoreCase(line, "file")) return true;
    const std::size_t equals = line.find('=');
    const std::string_view number = trimmed(line.substr(4, equals == std::string_view::npos ? 0 : equals - 4));
    if (number.empty() || number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
    files.emplace_back(static_cast<uint32_t>(std::stoul(std::string(number))), trimmed(line.substr(equals + 1)));
    return true;
  });
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> entries;
  for (const auto& file : files) addEntry(entries, file.second);
  return entries;
}

Playlist m3uPlaylist(std::string_view text) {
  Playlist playlist;
  playlist.outcome = Playlist::Outcome::Entries;
  forEachLine(text, [&](std::string_view line) {
    if (startsWithIgnoreCase(line, "#EXT-X-")) {
      playlist = Playlist{Playlist::Outcome::Hls, {}};
      return false;
    }
    if (!line.empty() && line.front() != '#') addEntry(playlist.entries, line);
    return true;
  });
  return playlist;
}

}  // namespace

bool looksLikePlaylist(std::string_view head, std::string_view mediaType) {
  head = withoutByteOrderMark(head);
  if (!isText(head)) return false;
  if (isPlsMediaType(mediaType) || isM3uMediaType(mediaType)) return true;
  const std::string_view first = firstLine(head, false);
  if (startsWithIgnoreCase(first, "[playlist]") || startsWithIgnoreCase(first, "#EXTM3U")) return true;
  // A line cut off at the head's end may be a location's start only; it is judged as it stands.
  return looksLikeLocation(firstLine(head, true));
}

Playlist parsePlaylist(std::string_view text, std::string_view mediaType) {
  if (text.size() > kMaxPlaylistBytes) return {Playlist::Outcome::TooLarge, {}};
  const std::string_view body = withoutByteOrderMark(text);
  if (!isText(body)) return {Playlist::Outcome::NotAPlaylist, {}};
  Playlist playlist = formatOf(body, mediaType) == Format::Pls ? Playlist{Playlist::Outcome::Entries, plsEntries(body)}
                                                                : m3uPlaylist(body);
  const bool beyondAscii = std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  playlist.utf8 = playlist.outcome == Playlist::Outcome::Entries &&
                  (body.size() != text.size() || (beyondAscii && isValidUtf8(body)));
  return playlist;
}

std::optional<Playlist> readPlaylist(const PeekContent& peek, std::string_view mediaType) {
  const std::string head = peek(kPlaylistSniffBytes);
  if (!looksLikePlaylist(head, mediaType)) return std::nullopt;
  // HLS says so at its start, and its playlists may be longer than a radio playlist may.
  if (startsWithIgnoreCase(firstLine(head, false), "#EXTM3U") && head.find("\n#EXT-X-") != std::string::npos) {
    return Playlist{Playlist::Outcome::Hls, {}};
  }
  Playlist playlist = parsePlaylist(peek(kMaxPlaylistBytes + 1), mediaType);
  if (playlist.outcome == Playlist::Outcome::NotAPlaylist) return std::nullopt;  // text at first only
  return playlist;
}

}  // namespace audioengine
