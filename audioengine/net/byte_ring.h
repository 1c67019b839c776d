// A fixed-size FIFO of bytes between the socket reader and the decoder. Not locked: its owner
// guards it (it waits on the same lock anyway).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace audioengine::net {

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity) : bytes_(capacity) {}

  std::size_t size() const { return size_; }
  std::size_t space() const { return bytes_.size() - size_; }

  // Takes at most space() bytes; returns how many it took.
  std::size_t write(const unsigned char* data, std::size_t count) {
    count = std::min(count, space());
    const std::size_t tail = (head_ + size_) % bytes_.size();
    const std::size_t first = std::min(count, bytes_.size() - tail);
    std::memcpy(bytes_.data() + tail, data, first);
    std::memcpy(bytes_.data(), data + first, count - first);
    size_ += count;
    return count;
  }

  void clear() {
    head_ = 0;
    size_ = 0;
  }

  std::size_t read(unsigned char* out, std::size_t count) {
    count = std::min(count, size_);
    const std::size_t first = std::min(count, bytes_.size() - head_);
    std::memcpy(out, bytes_.data() + head_, first);
    std::memcpy(out + first, bytes_.data(), count - first);
    head_ = (head_ + count) % bytes_.size();
    size_ -= count;
    return count;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace audioengine::net
