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
#include "http_chunked.h"
#include "icy_metadata.h"
#include "net_byte_source.h"
#include "reconnect_schedule.h"
#include "station_connection.h"

namespace audioengine::net {

class StationStream final : public StationByteSource {
 public:
  // The connection is read this much at a time; the buffer holds several of them.
  static constexpr std::size_t kChunkBytes = 16 * 1024;
  static constexpr std::size_t kMinBufferBytes = 64 * 1024;
  static constexpr int kDefaultKbps = 128;

  // connection: the first one, made to url. openDeadline bounds the first read's wait for the start
  // buffer, and every read's until openingDone().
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
  void readFromStation();
  void readConnection(std::vector<unsigned char>& chunk);
  StationConnection reconnect();
  // Waits until the decoder is done with the old connection; false when the stream was closed.
  bool install(StationConnection connection);
  // Sets up the parsing of a connection's body and takes the bytes that came with its headers.
  void begin(StationConnection& connection);
  // Takes the body's bytes as they came off the wire; false once the body has ended or broken.
  bool buffer(unsigned char* bytes, std::size_t count);
  void takeMetadata(std::string_view block);

  const std::string url_;
  TagSink& tags_;
  const TagType tagType_;  // the first connection's: the sound's tags keep their kind
  const NetOptions options_;
  const Clock::time_point openDeadline_;
  Cancellation cancellation_;  // close() cuts short a wait or an attempt of the reconnect

  // Used by the reader thread only.
  ReconnectSchedule schedule_;
  std::optional<ChunkedDecoder> chunks_;
  std::optional<uint64_t> bodyLeft_;  // of a body of known length
  IcyMetadataSplitter splitter_;
  bool bodyOpen_ = true;

  mutable std::mutex mutex_;
  std::condition_variable audioArrived_;  // and every change of connection
  std::condition_variable spaceFreed_;    // and a call for the next connection
  std::unique_ptr<Transport> transport_;  // replaced by the reader, under the lock
  std::string contentType_;
  std::size_t startBytes_;
  ByteRing ring_;
  bool started_ = false;         // the connection's first read has had its start buffer
  bool opening_ = true;          // until the first openingDone()
  bool played_ = false;          // openingDone() came for the current connection
  bool connectionOver_ = false;  // the connection is gone: reads drain, then return 0
  bool nextWanted_ = false;      // nextConnection() waits
  bool ended_ = false;           // no connection will follow
  bool closed_ = false;          // close(): every read ends at once
  uint64_t connections_ = 1;
  int64_t delivered_ = 0;

  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace audioengine::net
