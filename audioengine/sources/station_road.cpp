#include "station_road.h"

#include <memory>

#include "base/tag_sink.h"
#include "decoders/open_data_source.h"
#include "net/content_lookahead.h"
#include "net/station_headers.h"
#include "playlist_walk.h"

namespace audioengine {
namespace {

// A decoder opened only to see that one opens reports its tags nowhere: the stream's own decoder
// reports them when it opens on the same bytes.
class UnusedTags final : public TagSink {
 public:
  void found(std::vector<Tag>) override {}
  void changed(Tag) override {}
};

bool opensADecoder(RewindingByteSource& content) {
  UnusedTags tags;
  return openDataSource(content, tags, std::string()) != nullptr;
}

bool cancelled(const net::Dialing& dialing) { return dialing.cancellation && dialing.cancellation->cancelled(); }

}  // namespace

Result reachStation(const std::string& url, int nesting, net::Clock::time_point deadline, const net::Dialing& dialing,
                    ReachedStation& reached) {
  NetError error = NetError::None;
  net::StationConnection connection = net::connectStation(url, deadline, dialing, error);
  if (!connection.transport) return Result::NetworkError;
  std::optional<Playlist> playlist;
  std::optional<net::HlsPlaylist> hls;
  bool playable = false;
  bool readWhole = false;
  {
    auto lookahead = std::make_unique<net::ContentLookahead>(connection, deadline);
    const net::ContentLookahead& look = *lookahead;
    RewindingByteSource content(std::move(lookahead));
    playlist = playlistIn(content);
    if (playlist && playlist->outcome == Playlist::Outcome::Hls) hls = hlsPlaylistIn(content);
    playable = !playlist && opensADecoder(content);
    readWhole = look.bodyEnded();
  }
  // The playlist's connection goes on to the segments only when the server keeps it open.
  if (hls && !(readWhole && net::connectionStaysOpen(connection.response))) connection.transport.reset();
  if (playable || hls) {
    reached = {std::move(connection), std::move(hls)};
    return Result::Ok;
  }
  if (!playlist) return Result::UnsupportedFormat;
  // The playlist's connection ends before its entries open theirs.
  connection.transport.reset();
  return walkPlaylist(connection.url, *playlist, nesting, deadline, [&](const std::string& entry, int entryNesting) {
    if (cancelled(dialing)) return Result::NetworkError;
    return reachStation(entry, entryNesting, deadline, dialing, reached);
  });
}

Redial roadAgain(std::string url, int nesting) {
  return [url = std::move(url), nesting](net::Clock::time_point deadline, const net::Dialing& dialing) {
    ReachedStation reached;
    // A station that has become an HLS one is no connection to play on.
    if (reachStation(url, nesting, deadline, dialing, reached) != Result::Ok || reached.hls) return net::StationConnection();
    return std::move(reached.connection);
  };
}

}  // namespace audioengine
