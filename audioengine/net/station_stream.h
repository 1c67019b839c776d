// A playing station: a reader thread takes bytes from the connection, undoes the transfer coding,
// strips the metadata into the StreamTitle tag and buffers the audio for the decoder's reads. When
// the connection drops, the same thread makes a new one (to the same address, unless the options'
// redial makes it otherwise), waiting longer after each failed attempt, and hands it over once the
// decoder has taken the old one's bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tag_sink.h"
#include "buffered_station.h"
#include "http_body.h"
#include "net_byte_source.h"
#include "reconnect_schedule.h"
#include "station_connection.h"

namespace audioengine::net {

class StationStream final : public BufferedStation {
 public:
  // The connection is read this much at a time; the buffer holds several such reads.
  static constexpr std::size_t kReadBytes = 16 * 1024;
  static constexpr std::size_t kMinBufferBytes = 64 * 1024;
  static constexpr int kDefaultKbps = 128;

  // connection: the first one, made to url, with the body bytes read so far. openDeadline bounds
  // the first read's wait for the start buffer, and every read's until openingDone(). A
  // connection's first read waits for its start buffer.
  StationStream(std::string url, StationConnection connection, TagSink& tags, const NetOptions& options,
                Clock::time_point openDeadline);
  ~StationStream() override;

 private:
  void stopConnection() override;
  void readFromStation();
  void readConnection(std::vector<unsigned char>& wire);
  // The next piece of the connection's body as it came: first what was read with its headers.
  long receive(std::vector<unsigned char>& wire);
  StationConnection reconnect();
  // Sets up the reading of a connection's body.
  void begin(StationConnection& connection);
  void takeMetadata(std::string_view block);

  const std::string url_;
  TagSink& tags_;
  const TagType tagType_;  // the first connection's: the sound's tags keep their kind
  const NetOptions options_;

  // Used by the reader thread only.
  ReconnectSchedule schedule_;
  uint64_t restartedAfter_ = 0;  // the played connection whose drop last started the waits over
  std::string unread_;  // body bytes that came before the reader took the connection
  std::optional<HttpBody> body_;

  std::unique_ptr<Transport> transport_;  // replaced by the reader, under the lock

  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace audioengine::net
