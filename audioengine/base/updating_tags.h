// A sink that reports every tag as a change: the tags of a file opened again, or of a station's
// next connection, replace those of the same name instead of adding to them.
#pragma once

#include <utility>
#include <vector>

#include "tag_sink.h"

namespace audioengine {

class UpdatingTags final : public TagSink {
 public:
  explicit UpdatingTags(TagSink& target) : target_(target) {}
  void found(std::vector<Tag> tags) override {
    for (Tag& tag : tags) target_.changed(std::move(tag));
  }
  void changed(Tag tag) override { target_.changed(std::move(tag)); }

 private:
  TagSink& target_;
};

}  // namespace audioengine
