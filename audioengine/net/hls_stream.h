// An HLS station: a reader thread reloads the media playlist as the station adds segments, fetches
// each new segment in turn (its initialisation section first, decrypted when its key says
// AES-128) over the session's kept connections, and buffers its bytes for the decoder. The
// segments between two discontinuities, or two restarts of the station's numbering, are one
// connection of the buffered station: a decoder of its own reads each run, as after an ICY
// station's reconnect. A failed reload or segment is tried again with the reconnect's waits, in
// silence, until it comes or they run out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tag_sink.h"
#include "base/timed_title.h"
#include "buffered_station.h"
#include "hls_playlist.h"
#include "http_session.h"
#include "net_byte_source.h"
#include "reconnect_schedule.h"
#include "segment_cipher.h"

namespace audioengine::net {

class HlsStream final : public BufferedStation {
 public:
  // A few segments ahead: some 60 s at 256 kbit/s.
  static constexpr std::size_t kBufferBytes = 2 * 1024 * 1024;
  static constexpr std::size_t kMaxSegmentBytes = 16 * 1024 * 1024;
  // A live station plays from about this many target durations before the playlist's end.
  static constexpr int kLiveEdgeTargets = 3;
  // A live playlist that has brought nothing new for this many target durations has stalled.
  static constexpr int kStallTargets = 3;

  // playlist: the media playlist as first loaded from playlistUrl (after its redirects); kept: the
  // connections it came over that the servers keep open, for the requests that follow.
  HlsStream(std::string playlistUrl, HlsMediaPlaylist playlist, std::vector<KeptConnection> kept, TagSink& tags,
            const NetOptions& options, Clock::time_point openDeadline);
  ~HlsStream() override;

  // Connections the station's requests have made so far.
  uint64_t connectionsMade() const;

 private:
  // The reader's waits end with close()'s cancellation, and its writes with the buffer's state.
  void stopConnection() override {}
  void readFromStation();
  // Plays the playlist's segments from nextSequence_ on; false once the stream is to end.
  bool playNewSegments();
  bool playSegment(const HlsSegment& segment);
  // Waits for the playlist's next reload and makes it; false once the stream is to end.
  bool reload();
  // The document at uri (relative to the playlist), tried again after a failure as a dropped
  // station is, until the schedule runs out; null once the stream is to end. The schedule starts
  // over only after progress: a segment fetched, or a reload that brought new ones.
  std::unique_ptr<HttpDocument> fetch(const std::string& uri, std::size_t maxBytes);
  // The bytes to buffer for the segment; none when they cannot be had.
  std::optional<std::string> segmentBytes(const HlsSegment& segment);
  std::optional<Aes128Block> keyFor(const HlsKey& key);
  // The current connection ends here and the next begins; false once the stream is to end.
  bool handOver();
  // False when the decoder gave up on the connection (handedOver) or the stream is to end.
  bool writeAll(const std::string& bytes, bool& handedOver);
  std::string resolved(const std::string& uri) const;

  TimedTitle title_;  // from the tags of packed audio and emsg boxes
  const NetOptions options_;

  // Used by the reader thread only.
  std::string playlistUrl_;
  HlsMediaPlaylist playlist_;
  HttpSession session_;
  ReconnectSchedule schedule_;
  bool failing_ = false;  // in a drop: since the last progress, something failed
  uint64_t nextSequence_ = 0;
  bool newInLastReload_ = true;
  bool restarted_ = false;  // the station numbered its segments anew: the next starts a new run
  Clock::time_point changedAt_;
  bool connectionHasBytes_ = false;
  bool anyBytes_ = false;  // the station has sent something to play
  bool tooLarge_ = false;  // the last fetch was of a document beyond its bound
  std::string mapWritten_;  // the initialisation section the current connection starts with
  std::map<std::string, Aes128Block> keys_;

  std::thread reader_;  // last: starts once everything above exists
};

// Plays the HLS station whose playlist (master or media) was read from url with the response's
// headers (url empty and no headers for a playlist read from a file, whose URIs must then be
// absolute), over playlistConnection, the connection it was read on, when the server keeps that
// open (null otherwise): a master's variant (or its audio rendition) is loaded first. Its first tags are an
// Icecast station's, from those headers, so that the title reads alike; an HLS server seldom names
// its station there, so an empty icy-name is the audio rendition's NAME or else the host, and an
// empty icy-genre "HLS". Null, and the reason in error, when it cannot be played.
std::unique_ptr<StationByteSource> playHlsStation(const std::string& url, const HttpResponse& response,
                                                  const HlsPlaylist& playlist,
                                                  std::unique_ptr<Transport> playlistConnection, TagSink& tags,
                                                  const NetOptions& options, Clock::time_point openDeadline,
                                                  NetError& error);

}  // namespace audioengine::net
