/*
 * Keeps tags as entries that point into a separate pool of strings, so that pointers given to a
 * reader outlive later changes. Public methods take the lock and then call append or read, which
 * rely on it being held. Reading marks the text as handed out, and update consults that mark to
 * choose between overwriting and adding a string.
 */
#include "tag_list.h"

namespace audioengine {

void TagList::add(Tag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  append(std::move(tag), false);
}

void TagList::found(std::vector<Tag> tags) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Tag& tag : tags) append(std::move(tag), false);
}

void TagList::update(Tag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (*entry.name != tag.name) continue;
    if (*entry.text == tag.text) return;
    // The reader may still hold the old text, so it stays in the pool and the entry moves to a new
    // string.
    if (entry.textHandedOut) {
      strings_.push_back(std::move(tag.text));
      entry.text = &strings_.back();
      entry.textHandedOut = false;
    } else {
      // Nobody holds the old text: a station that changes its title all day must not grow the list.
      *entry.text = std::move(tag.text);
    }
    entry.type = tag.type;
    entry.updated = true;
    return;
  }
  append(std::move(tag), true);
}

void TagList::append(Tag tag, bool updated) {
  strings_.push_back(std::move(tag.name));
  // Adding to the end of a deque leaves references to its elements valid, so this pointer survives
  // the next push.
  const std::string* name = &strings_.back();
  strings_.push_back(std::move(tag.text));
  entries_.push_back({tag.type, name, &strings_.back(), updated, false});
}

std::size_t TagList::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::size_t TagList::updatedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t updated = 0;
  for (const Entry& entry : entries_) updated += entry.updated ? 1 : 0;
  return updated;
}

bool TagList::get(std::size_t index, View& view) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= entries_.size()) return false;
  view = read(entries_[index]);
  return true;
}

bool TagList::getByName(const std::string& name, std::size_t occurrence, View& view) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    // Only a matching name counts occurrence down, as the left test short-circuits.
    if (*entry.name != name || occurrence-- > 0) continue;
    view = read(entry);
    return true;
  }
  return false;
}

TagList::View TagList::read(Entry& entry) {
  // Copied before the marks change, so the view still reports the update.
  const View view{entry.type, entry.name->c_str(), entry.text->c_str(),
                  static_cast<uint32_t>(entry.text->size() + 1), entry.updated};
  entry.updated = false;
  entry.textHandedOut = true;
  return view;
}

}  // namespace audioengine
