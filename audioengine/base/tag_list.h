// A sound's tags, in the order the player reads them by index. Decoders add them while opening;
// a decoder or network reader thread may update them later, so every access is locked.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tag_sink.h"

namespace audioengine {

class TagList final : public TagSink {
 public:
  void add(Tag tag);
  // Replaces the text of the first tag with this name (appending it when there is none) and marks
  // it updated.
  void update(Tag tag);

  // As a sink: tags found while opening are appended, later ones update.
  void found(std::vector<Tag> tags) override;
  void changed(Tag tag) override { update(std::move(tag)); }

  std::size_t count() const;
  // Tags marked updated since they were last read with get().
  std::size_t updatedCount() const;

  struct View {
    TagType type;
    const char* name;  // NUL-terminated
    const char* data;  // NUL-terminated Windows-1251
    uint32_t dataLength;  // bytes including the NUL
    bool updated;
  };
  // The pointers stay valid until the list is destroyed, also across later updates. Reading a tag
  // clears its updated mark. Returns false for an index out of range.
  bool get(std::size_t index, View& view);
  // The occurrence-th tag (from 0) named name, as get() does it.
  bool getByName(const std::string& name, std::size_t occurrence, View& view);

 private:
  struct Entry {
    TagType type;
    const std::string* name;
    std::string* text;
    bool updated;
    bool textHandedOut;  // a View points at text: it must stay as it is
  };
  void append(Tag tag, bool updated);
  static View read(Entry& entry);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::deque<std::string> strings_;  // never shrinks: handed-out pointers stay valid
};

}  // namespace audioengine
