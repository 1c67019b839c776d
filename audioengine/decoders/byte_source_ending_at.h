// A seekable source seen as if it ended earlier: a reader that would take what lies past the end
// for its own (the tags a tagger appended) is shown the bytes before it only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/byte_source.h"

namespace audioengine {

class ByteSourceEndingAt : public ByteSource {
 public:
  // source must be seekable and outlive this.
  ByteSourceEndingAt(ByteSource& source, int64_t end) : source_(source), end_(end) {}

  std::size_t read(void* buffer, std::size_t size) override {
    const int64_t left = std::max<int64_t>(0, end_ - source_.tell());
    return source_.read(buffer, static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(size))));
  }
  bool seekable() const override { return true; }
  bool seek(int64_t offset) override { return offset <= end_ && source_.seek(offset); }
  int64_t tell() const override { return source_.tell(); }
  int64_t size() const override { return end_; }
  void close() override { source_.close(); }
  std::string contentType() const override { return source_.contentType(); }

 private:
  ByteSource& source_;
  int64_t end_;
};

}  // namespace audioengine
