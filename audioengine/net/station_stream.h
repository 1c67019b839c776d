// A playing station: a reader thread takes bytes from the connection, undoes the transfer coding,
// strips the metadata into the StreamTitle tag and buffers the audio for the decoder's reads. When
// the connection drops, the same thread makes a new one (to the same address, unless the options'
// redial makes it otherwise), waiting longer after each failed attempt, and hands it over once the
// decoder has taken the old one's bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_source.h"
#include "base/tag_sink.h"
#include "byte_ring.h"
#include "cancellation.h"
#include "http_body.h"
#include "net_byte_source.h"
#include "reconnect_schedule.h"
#include "station_connection.h"

namespace audioengine::net {

class StationStream final : public StationByteSource {
 public:
  // The connection is read this much at a time; the buffer holds several such reads.
  static constexpr std::size_t kReadBytes = 16 * 1024;
  static constexpr std::size_t kMinBufferBytes = 64 * 1024;
  static constexpr int kDefaultKbps = 128;

  // connection: the first one, made to url, with the body bytes read so far. openDeadline bounds
  // the first read's wait for the start buffer, and every read's until openingDone().
  StationStream(std::string url, StationConnection connection, TagSink& tags, const NetOptions& options,
                Clock::time_point openDeadline);
  ~StationStream() override;

  // A connection's first read waits for its start buffer (on the first connection no later than
  // the open's deadline).
  std::size_t read(void* buffer, std::size_t size) override;
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override;
  int64_t size() const override { return -1; }
  void close() override;
  // The current connection's Content-Type.
  std::string contentType() const override;
  void openingDone() override;
  bool nextConnection() override;

  std::size_t bufferedBytes() const;
  // Of the current connection.
  std::size_t startBytes() const;
  // Connections made so far, the first one included.
  uint64_t connections() const;

 private:
  // Where the current connection has got to.
  enum class State {
    Starting,     // its first read waits for the start buffer
    Streaming,    // reads take what it has sent
    Over,         // it is gone: reads drain what it sent, then return 0
    HandingOver,  // nextConnection() waits: the decoder is done with it
    Ended,        // no connection will follow
    Closed,       // close(): every read ends at once
  };

  void readFromStation();
  void readConnection(std::vector<unsigned char>& wire);
  // The next piece of the connection's body as it came: first what was read with its headers.
  long receive(std::vector<unsigned char>& wire);
  StationConnection reconnect();
  // Waits until the decoder is done with the old connection; false when the stream was closed.
  bool install(StationConnection connection);
  // Takes the body's bytes as they came off the wire; false once the body has ended.
  bool buffer(unsigned char* bytes, std::size_t count);
  void takeMetadata(std::string_view block);
  bool opening() const { return playedConnection_ == 0; }
  bool finished() const { return state_ == State::Ended || state_ == State::Closed; }
  bool connectionGone() const { return state_ == State::Over || state_ == State::HandingOver; }

  const std::string url_;
  TagSink& tags_;
  const TagType tagType_;  // the first connection's: the sound's tags keep their kind
  const NetOptions options_;
  const Clock::time_point openDeadline_;
  Cancellation cancellation_;  // close() cuts short a wait or an attempt of the reconnect

  // Used by the reader thread only.
  ReconnectSchedule schedule_;
  std::string unread_;  // body bytes that came before the reader took the connection
  std::optional<HttpBody> body_;

  mutable std::mutex mutex_;
  std::condition_variable audioArrived_;  // and every change of connection
  std::condition_variable spaceFreed_;    // and a call for the next connection
  std::unique_ptr<Transport> transport_;  // replaced by the reader, under the lock
  std::string contentType_;
  std::size_t startBytes_;
  ByteRing ring_;
  State state_ = State::Starting;
  uint64_t connections_ = 1;
  // The last connection whose decoder opened (openingDone()); 0 while the stream is opening.
  uint64_t playedConnection_ = 0;
  int64_t delivered_ = 0;

  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace audioengine::net
