#include "stream_opener.h"

#include <chrono>
#include <optional>

#include "decoders/open_data_source.h"
#include "decoders/rewinding_byte_source.h"
#include "held_tags.h"
#include "net/http_url.h"
#include "net/net_byte_source.h"
#include "platform/file_byte_source.h"
#include "platform/file_io.h"
#include "playlist.h"
#include "playlist_entry.h"
#include "playlist_redial.h"
#include "station_decoder.h"

namespace audioengine {
namespace {

using Clock = std::chrono::steady_clock;

// A station's playlist that led to this name: a reconnect follows it again.
struct StationPlaylist {
  std::string url;
  int nesting = 0;  // playlists followed to get to it
};

struct Attempt {
  // A name and every entry tried for it share the station open's bound.
  Clock::time_point deadline;
  int nesting = 0;  // playlists followed to get to this name
  std::optional<StationPlaylist> stationPlaylist;  // the outermost of them that a station served
};

Result openName(const std::string& name, TagSink& tags, OpenedStream& opened, const Attempt& attempt);

// The playlist the bytes are; the bytes still start at their beginning for the decoders.
std::optional<Playlist> playlistIn(RewindingByteSource& bytes) {
  return readPlaylist([&](std::size_t count) { return std::string(bytes.peek(0, count)); }, bytes.contentType());
}

// What an entry of a local playlist names, in the system code page as the player's names and so
// the playlist's own are: an M3U8's paths and a file URL's are in UTF-8.
std::string localEntry(const Playlist& playlist, const std::string& entry) {
  if (std::optional<std::string> path = pathOfFileUrl(entry)) return platform::systemPathFromUtf8(*path);
  if (playlist.utf8 && !net::hasHttpScheme(entry)) return platform::systemPathFromUtf8(entry);
  return entry;
}

// The first entry that opens, within the attempt's deadline.
Result openPlaylist(const std::string& name, const Playlist& playlist, TagSink& tags, OpenedStream& opened,
                    const Attempt& attempt) {
  if (attempt.nesting > kMaxPlaylistNesting || playlist.outcome != Playlist::Outcome::Entries) {
    return Result::UnsupportedFormat;
  }
  Attempt entryAttempt{attempt.deadline, attempt.nesting + 1, attempt.stationPlaylist};
  if (!entryAttempt.stationPlaylist && net::hasHttpScheme(name)) {
    entryAttempt.stationPlaylist = StationPlaylist{name, attempt.nesting};
  }
  Result result = Result::UnsupportedFormat;  // no entry to try
  for (const std::string& entry : playlist.entries) {
    if (Clock::now() >= attempt.deadline) return Result::NetworkError;
    const std::string entryName = playlistEntryName(name, net::hasHttpScheme(name) ? entry : localEntry(playlist, entry));
    if (entryName.empty()) continue;
    result = openName(entryName, tags, opened, entryAttempt);
    if (result == Result::Ok) return result;
  }
  return result;
}

Result openStation(const std::string& url, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attempt.deadline - Clock::now());
  if (left.count() <= 0) return Result::NetworkError;
  NetOptions options = defaultNetOptions();
  options.timeout = left;
  if (const std::optional<StationPlaylist>& playlist = attempt.stationPlaylist) {
    options.redial = followingPlaylistAgain(playlist->url, playlist->nesting);
  }
  auto held = std::make_unique<HeldTags>(tags);
  std::unique_ptr<StationByteSource> station = openNetworkByteSource(url, *held, options);
  if (!station) return Result::NetworkError;
  std::unique_ptr<RewindingByteSource> firstBytes = connectionBytes(*station);
  if (const std::optional<Playlist> playlist = playlistIn(*firstBytes)) {
    // The playlist's connection ends before its entries open theirs.
    firstBytes.reset();
    station.reset();
    return openPlaylist(url, *playlist, tags, opened, attempt);
  }
  opened.decoder = openStationDecoder(*station, std::move(firstBytes), *held);
  if (!opened.decoder) return Result::UnsupportedFormat;
  // From here on a stalled station is waited out and a dropped one reconnected, instead of
  // failing the open.
  station->openingDone();
  held->release();
  opened.bytes = std::move(station);
  opened.tagRelay = std::move(held);
  opened.restartable = false;
  return Result::Ok;
}

Result openFile(const std::string& path, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  std::unique_ptr<ByteSource> file = openFileByteSource(path);
  if (!file) return Result::FileNotFound;
  auto bytes = std::make_unique<RewindingByteSource>(std::move(file));
  if (const std::optional<Playlist> playlist = playlistIn(*bytes)) {
    bytes.reset();
    return openPlaylist(path, *playlist, tags, opened, attempt);
  }
  opened.decoder = openDataSource(*bytes, tags, titleFromPath(path));
  if (!opened.decoder) return Result::UnsupportedFormat;
  opened.bytes = std::move(bytes);
  opened.restartable = true;
  return Result::Ok;
}

Result openName(const std::string& name, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  if (name.empty()) return Result::FileNotFound;
  return net::hasHttpScheme(name) ? openStation(name, tags, opened, attempt) : openFile(name, tags, opened, attempt);
}

}  // namespace

Result openStreamByName(const std::string& name, TagSink& tags, OpenedStream& opened) {
  return openName(name, tags, opened, {Clock::now() + defaultNetOptions().timeout, 0, std::nullopt});
}

std::string titleFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  // ".hidden" has no extension to strip; an empty title would mark the stream as a station's.
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file.empty() ? path : file;
}

}  // namespace audioengine
