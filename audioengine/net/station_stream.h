// A playing station: a reader thread takes bytes from the socket, strips the metadata into the
// StreamTitle tag and buffers the audio for the decoder's reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "byte_ring.h"
#include "http_chunked.h"
#include "base/byte_source.h"
#include "base/tag_sink.h"
#include "icy_metadata.h"
#include "net_byte_source.h"
#include "station_connection.h"

namespace audioengine::net {

class StationStream final : public StationByteSource {
 public:
  // The socket reads this much at a time; the buffer holds several of them.
  static constexpr std::size_t kChunkBytes = 16 * 1024;
  static constexpr std::size_t kMinBufferBytes = 64 * 1024;
  static constexpr int kDefaultKbps = 128;

  // openDeadline bounds the first read's wait for the start buffer, and every read's until
  // openingDone().
  StationStream(StationConnection connection, TagSink& tags, const NetOptions& options,
                Clock::time_point openDeadline);
  ~StationStream() override;

  // The first read waits for the start buffer. Until openingDone() a read that finds no audio by
  // the open's deadline ends the stream; after it a read waits for any byte. Once the connection
  // has dropped reads drain the buffer, then return 0.
  std::size_t read(void* buffer, std::size_t size) override;
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override;
  int64_t size() const override { return -1; }
  void close() override;
  std::string contentType() const override { return contentType_; }
  void openingDone() override;

  std::size_t bufferedBytes() const;
  std::size_t startBytes() const { return startBytes_; }

 private:
  void readFromStation();
  // Takes the body's bytes as they came off the wire; false once the body has ended or broken.
  bool buffer(unsigned char* bytes, std::size_t count);
  void takeMetadata(std::string_view block);

  std::unique_ptr<TcpSocket> socket_;
  TagSink& tags_;
  const TagType tagType_;
  const std::string contentType_;
  const std::chrono::milliseconds idleTimeout_;
  const std::size_t startBytes_;
  const Clock::time_point openDeadline_;
  // Used by the reader thread only: the transfer coding beneath, then the metadata splitting.
  std::optional<ChunkedDecoder> chunks_;
  IcyMetadataSplitter splitter_;

  mutable std::mutex mutex_;
  std::condition_variable audioArrived_;
  std::condition_variable spaceFreed_;
  ByteRing ring_;
  bool started_ = false;
  bool opening_ = true;
  bool ended_ = false;   // the connection is gone: drain, then end
  bool closed_ = false;  // close(): every read ends at once
  int64_t delivered_ = 0;

  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace audioengine::net
