// The tags an attempt to open a station reports, held back until it proves playable: the headers
// of a playlist's server or of a dead entry leave nothing in the sound's tags.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/byte_source.h"
#include "base/tag_sink.h"

namespace audioengine {

class HeldTags final : public TagSink {
 public:
  explicit HeldTags(TagSink& target) : target_(target) {}

  void found(std::vector<Tag> tags) override;
  void changed(Tag tag) override;
  // Passes on what was held, in the order reported; later reports go straight through.
  void release();

 private:
  struct Report {
    bool changed;
    std::vector<Tag> tags;
  };

  std::mutex mutex_;
  TagSink& target_;
  bool released_ = false;
  std::vector<Report> held_;
};

// The bytes of a stream that reports into held tags: keeps the tags alive for as long as the
// stream's reader and decoder may report into them.
class TagHoldingByteSource final : public ByteSource {
 public:
  TagHoldingByteSource(std::unique_ptr<HeldTags> tags, std::unique_ptr<ByteSource> source)
      : tags_(std::move(tags)), source_(std::move(source)) {}

  std::size_t read(void* buffer, std::size_t size) override { return source_->read(buffer, size); }
  bool seekable() const override { return source_->seekable(); }
  bool seek(int64_t offset) override { return source_->seek(offset); }
  int64_t tell() const override { return source_->tell(); }
  int64_t size() const override { return source_->size(); }
  void close() override { source_->close(); }
  std::string contentType() const override { return source_->contentType(); }

 private:
  std::unique_ptr<HeldTags> tags_;
  std::unique_ptr<ByteSource> source_;  // after tags_: it goes first
};

}  // namespace audioengine
