// The tags an attempt to open a station reports, held back until it proves playable: the headers
// of a playlist's server or of a dead entry leave nothing in the sound's tags.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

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

}  // namespace audioengine
