/*
 * Lets the start of a source be looked at and then read again. A seekable source is simply sought
 * back, while one that cannot seek has its peeked bytes kept in buffer_, which read() serves
 * before the source itself. Peeks come first, then rewind(), then reads, as the replay frees the
 * buffer.
 */
#include "rewinding_byte_source.h"

#include <algorithm>
#include <cstring>

namespace audioengine {

RewindingByteSource::RewindingByteSource(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

std::string_view RewindingByteSource::peek(std::size_t offset, std::size_t length) {
  if (source_->seekable()) {
    peeked_.assign(length, '\0');
    peeked_.resize(source_->seek(static_cast<int64_t>(offset)) ? readFully(*source_, peeked_.data(), length) : 0);
    return peeked_;
  }
  // Offset 1,000,000 with length 65,536 is capped at 1,048,576, leaving a view of 48,576 bytes.
  const std::size_t wanted = std::min(offset + length, kMaxBuffered);
  if (buffer_.size() < wanted) {
    const std::size_t had = buffer_.size();
    buffer_.resize(wanted);
    buffer_.resize(had + readFully(*source_, &buffer_[had], wanted - had));
  }
  if (offset >= buffer_.size()) return {};
  return std::string_view(buffer_).substr(offset, length);
}

bool RewindingByteSource::rewind() {
  peeked_.clear();
  peeked_.shrink_to_fit();
  if (source_->seekable()) return source_->seek(0);
  replayed_ = 0;
  return true;
}

std::size_t RewindingByteSource::read(void* buffer, std::size_t size) {
  if (replayed_ < buffer_.size()) {
    const std::size_t n = std::min(size, buffer_.size() - replayed_);
    std::memcpy(buffer, buffer_.data() + replayed_, n);
    replayed_ += n;
    // With both back at zero, later reads go straight to the source and tell() subtracts nothing.
    if (replayed_ == buffer_.size()) {
      buffer_.clear();
      buffer_.shrink_to_fit();
      replayed_ = 0;
    }
    return n;
  }
  return source_->read(buffer, size);
}

bool RewindingByteSource::seek(int64_t offset) { return source_->seek(offset); }

int64_t RewindingByteSource::tell() const {
  // The source is ahead by what is not yet replayed: at 4096 with 1000 of 4096 replayed, this
  // gives 1000.
  return source_->tell() - static_cast<int64_t>(buffer_.size() - replayed_);
}

}  // namespace audioengine
