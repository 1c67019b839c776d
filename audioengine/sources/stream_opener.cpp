/*
 * Opens a name as a station or a file and fills an OpenedStream with the decoder, the bytes it
 * reads and, for stations, the tag relay. A local playlist leads back into openName for each
 * entry, whereas a station's playlists are followed inside reachStation. One Attempt travels down
 * these calls, so the entries share a single deadline and the nesting count ends the recursion.
 */
#include "stream_opener.h"

#include <chrono>
#include <memory>
#include <optional>

#include "decoders/open_data_source.h"
#include "decoders/rewinding_byte_source.h"
#include "held_tags.h"
#include "net/hls_stream.h"
#include "net/http_url.h"
#include "platform/file_byte_source.h"
#include "playlist_walk.h"
#include "station_decoder.h"
#include "station_road.h"

namespace audioengine {
namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
  // A reference, so an Attempt must not outlive the call that made it; whatever plays on
  // afterwards needs its own copy.
  const NetOptions& options;
  // A name and every entry tried for it share the station open's bound.
  Clock::time_point deadline;
  int nesting = 0;  // playlists followed to get to this name
};

// Declared ahead because openEntries and openFile call each other through it.
Result openName(const std::string& name, TagSink& tags, OpenedStream& opened, const Attempt& attempt);

Result openEntries(const std::string& name, const Playlist& playlist, TagSink& tags, OpenedStream& opened,
                   const Attempt& attempt) {
  return walkPlaylist(name, playlist, attempt.nesting, attempt.deadline, [&](const std::string& entry, int nesting) {
    // The deadline is passed on as it stands, not started afresh, and walkPlaylist supplies the
    // nesting, one deeper than this name's.
    return openName(entry, tags, opened, {attempt.options, attempt.deadline, nesting});
  });
}

std::unique_ptr<StationByteSource> playReached(const std::string& url, ReachedStation reached, TagSink& tags,
                                               const Attempt& attempt) {
  // An HLS station takes over the transport if the server kept it open; otherwise the pointer is
  // null.
  if (reached.hls) {
    NetError error = NetError::None;
    return net::playHlsStation(reached.connection.url, reached.connection.response, *reached.hls,
                               std::move(reached.connection.transport), tags, attempt.options, attempt.deadline,
                               error);
  }
  // Copied so that this station's redial does not end up in the caller's options, which later
  // entries use as well. The redial gets the URL first asked for, not the one reached, so
  // redirects and playlists are followed anew.
  NetOptions options = attempt.options;
  options.redial = roadAgain(url, attempt.nesting);
  return playStation(url, std::move(reached.connection), tags, options, attempt.deadline);
}

// The station's decoder, opened on its first connection's bytes, with the station's tags held
// back until it has.
Result openedStation(std::unique_ptr<StationByteSource> station, std::unique_ptr<HeldTags> held,
                     OpenedStream& opened) {
  if (!station) return Result::UnsupportedFormat;
  // The decoder keeps references to the station and the held tags. Both sit behind unique_ptrs, so
  // moving them into opened below leaves their addresses, and those references, valid.
  opened.decoder = openStationDecoder(*station, connectionBytes(*station), *held);
  if (!opened.decoder) return Result::UnsupportedFormat;
  // From here on a stalled station is waited out and a dropped one reconnected, instead of
  // failing the open.
  station->openingDone();
  // Released only now that a decoder exists, so an entry that fails to open leaves none of its
  // station's tags with the caller before the next one is tried.
  held->release();
  opened.bytes = std::move(station);
  opened.tagRelay = std::move(held);
  opened.restartable = false;
  return Result::Ok;
}

Result openStation(const std::string& url, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  ReachedStation reached;
  const net::Dialing dialing{attempt.options.resolver, attempt.options.tls, nullptr};
  const Result result = reachStation(url, attempt.nesting, attempt.deadline, dialing, reached);
  if (result != Result::Ok) return result;
  auto held = std::make_unique<HeldTags>(tags);
  std::unique_ptr<StationByteSource> station = playReached(url, std::move(reached), *held, attempt);
  return openedStation(std::move(station), std::move(held), opened);
}

// An HLS playlist saved as a file plays as the station its absolute URIs name.
Result openHlsFile(RewindingByteSource& bytes, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  const net::HlsPlaylist playlist = hlsPlaylistIn(bytes);
  auto held = std::make_unique<HeldTags>(tags);
  NetError error = NetError::None;
  std::unique_ptr<StationByteSource> station =
      net::playHlsStation(std::string(), net::HttpResponse(), playlist, nullptr, *held, attempt.options,
                          attempt.deadline, error);
  return openedStation(std::move(station), std::move(held), opened);
}

Result openFile(const std::string& path, TagSink& tags, OpenedStream& opened, const Attempt& attempt) {
  std::unique_ptr<ByteSource> file = openFileByteSource(path);
  if (!file) return Result::FileNotFound;
  auto bytes = std::make_unique<RewindingByteSource>(std::move(file));
  if (const std::optional<Playlist> playlist = playlistIn(*bytes)) {
    // Handled before the reset below, because the HLS playlist is still to be read from these
    // bytes.
    if (playlist->outcome == Playlist::Outcome::Hls) return openHlsFile(*bytes, tags, opened, attempt);
    // Closes the playlist file before its entries are opened. The entries are strings of their own
    // and do not point into the bytes.
    bytes.reset();
    return openEntries(path, *playlist, tags, opened, attempt);
  }
  // The file's name goes along as the title for a file without a title tag; station decoders are
  // given an empty one.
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

Result openStreamByName(const std::string& name, const NetOptions& options, TagSink& tags, OpenedStream& opened) {
  // The deadline is fixed once, here. With a timeout of 10 seconds, a first entry that uses up 7
  // leaves 3 for all the others.
  return openName(name, tags, opened, {options, Clock::now() + options.timeout, 0});
}

StreamOpener streamOpener(NetOptions options) {
  // The closure owns the options, so the opener can be kept and called many times after the
  // caller's copy is gone.
  return [options = std::move(options)](const std::string& name, TagSink& tags, OpenedStream& opened) {
    return openStreamByName(name, options, tags, opened);
  };
}

std::string titleFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searched in the file name alone, so a dot in a folder does not count: "/v1.2/song" gives
  // "song". The last dot decides, so "b.tar.gz" gives "b.tar".
  const std::size_t dot = file.find_last_of('.');
  // ".hidden" has no extension to strip; an empty title would mark the stream as a station's.
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  // A path ending in a separator leaves no file name, so "C:\Music\" is returned whole.
  return file.empty() ? path : file;
}

}  // namespace audioengine
