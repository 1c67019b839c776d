// Lets the format be sniffed from the first bytes of any source, network streams included, and
// then hands the decoder a source that starts again at the beginning.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/byte_source.h"

namespace audioengine {

class RewindingByteSource : public ByteSource {
 public:
  explicit RewindingByteSource(std::unique_ptr<ByteSource> source);

  // Up to length bytes from offset (fewer at the end). A source that cannot seek keeps what it
  // read for the replay, so peeking there stops at maxBuffered bytes from the start.
  std::string_view peek(std::size_t offset, std::size_t length);
  // Back to the first byte, ready for the decoder. Returns false when the source cannot get there.
  bool rewind();

  std::size_t read(void* buffer, std::size_t size) override;
  bool seekable() const override { return source_->seekable(); }
  bool seek(int64_t offset) override;
  int64_t tell() const override;
  int64_t size() const override { return source_->size(); }
  void close() override { source_->close(); }
  std::string contentType() const override { return source_->contentType(); }

  static constexpr std::size_t kMaxBuffered = 1 << 20;

 private:
  std::unique_ptr<ByteSource> source_;
  std::string buffer_;            // bytes from the start of a source that cannot seek
  std::size_t replayed_ = 0;      // how much of buffer_ the decoder has read again
  std::string peeked_;            // the last peek at a seekable source
};

}  // namespace audioengine
