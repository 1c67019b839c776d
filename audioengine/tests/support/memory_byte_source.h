// Bytes held in memory as a ByteSource; optionally pretends not to be seekable, like a network
// stream, and hands out at most maxChunk bytes per read, like a socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/byte_source.h"

namespace audioengine {

class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes, bool seekable = true, std::size_t maxChunk = 0)
      : bytes_(std::move(bytes)), seekable_(seekable), maxChunk_(maxChunk) {}

  std::size_t read(void* buffer, std::size_t size) override {
    if (maxChunk_ != 0) size = std::min(size, maxChunk_);
    const std::size_t n = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  bool seekable() const override { return seekable_; }
  bool seek(int64_t offset) override {
    if (!seekable_ || offset < 0 || static_cast<uint64_t>(offset) > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }
  int64_t tell() const override { return static_cast<int64_t>(position_); }
  int64_t size() const override { return seekable_ ? static_cast<int64_t>(bytes_.size()) : -1; }

 private:
  std::string bytes_;
  bool seekable_;
  std::size_t maxChunk_;
  std::size_t position_ = 0;
};

}  // namespace audioengine
