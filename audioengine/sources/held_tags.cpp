#include "held_tags.h"

namespace audioengine {

void HeldTags::found(std::vector<Tag> tags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) {
    target_.found(std::move(tags));
  } else {
    held_.push_back({false, std::move(tags)});
  }
}

void HeldTags::changed(Tag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) {
    target_.changed(std::move(tag));
  } else {
    held_.push_back({true, {std::move(tag)}});
  }
}

void HeldTags::release() {
  // Under the lock, so that a report from the station's reader cannot overtake the held ones.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Report& report : held_) {
    if (report.changed) {
      target_.changed(std::move(report.tags.front()));
    } else {
      target_.found(std::move(report.tags));
    }
  }
  held_.clear();
  released_ = true;
}

}  // namespace audioengine
