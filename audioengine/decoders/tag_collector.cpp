/*
 * Keeps tags in the order they were added and sorts them only when reporting. Both reports take
 * their list from ordered(), which returns a copy, so the collected tags stay as they were. The
 * free functions below turn format-specific names and texts into the shared names and Windows-1251
 * that the collector expects.
 */
#include "tag_collector.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/text_1251.h"

namespace audioengine {
namespace {

constexpr const char* kWellKnown[] = {tag_names::kTitle, tag_names::kArtist,  tag_names::kAlbum, tag_names::kYear,
                                      tag_names::kComment, tag_names::kTrack, tag_names::kGenre};

}  // namespace

void TagCollector::add(TagType type, std::string name, std::string text) {
  if (text.empty() || name.empty()) return;
  tags_.push_back({type, std::move(name), std::move(text)});
}

bool TagCollector::has(const std::string& name) const {
  return std::any_of(tags_.begin(), tags_.end(), [&](const Tag& tag) { return tag.name == name; });
}

// The first tag of each well-known name moves to the front and a repeat stays among the rest:
// GENRE, ARTIST, ARTIST comes out as ARTIST, GENRE, ARTIST.
std::vector<Tag> TagCollector::ordered() const {
  std::vector<Tag> out;
  std::vector<bool> taken(tags_.size(), false);
  for (const char* name : kWellKnown) {
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      if (tags_[i].name != name) continue;
      out.push_back(tags_[i]);
      taken[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    if (!taken[i]) out.push_back(tags_[i]);
  }
  return out;
}

void TagCollector::reportOpened(const std::string& fallbackTitle) const {
  std::vector<Tag> tags = ordered();
  if (!fallbackTitle.empty()) {
    // The player's title line reads tags 0 and 1, so both are always there for a file.
    if (!has(tag_names::kTitle)) tags.insert(tags.begin(), Tag{TagType::Unknown, tag_names::kTitle, fallbackTitle});
    // Index 1 is valid because TITLE is at 0 by now, collected or just inserted. The empty text
    // goes straight into the list, since add() would drop it.
    if (!has(tag_names::kArtist)) tags.insert(tags.begin() + 1, Tag{TagType::Unknown, tag_names::kArtist, ""});
  }
  sink_.found(std::move(tags));
}

void TagCollector::reportNewLink() const {
  for (Tag& tag : ordered()) sink_.changed(std::move(tag));
}

void addVorbisComments(TagCollector& tags, const char* const* texts, const int* lengths, int count) {
  if (texts == nullptr || lengths == nullptr) return;
  for (int i = 0; i < count; ++i) {
    // A negative length would become a huge size in the cast below.
    if (texts[i] == nullptr || lengths[i] < 0) continue;
    addVorbisComment(tags, std::string_view(texts[i], static_cast<std::size_t>(lengths[i])));
  }
}

void addVorbisComment(TagCollector& tags, std::string_view comment) {
  // Only the first '=' separates, so "title=a=b" gives TITLE with the text "a=b".
  const std::size_t equals = comment.find('=');
  if (equals == std::string_view::npos || equals == 0) return;
  // Capitals come first, so that "date" matches the comparisons below as well.
  std::string name = asciiUpper(comment.substr(0, equals));
  if (name == "DATE") name = tag_names::kYear;
  if (name == "TRACKNUMBER") name = tag_names::kTrack;
  if (name == "DESCRIPTION") name = tag_names::kComment;
  tags.add(TagType::VorbisComment, std::move(name), utf8To1251(comment.substr(equals + 1)));
}

std::string engineTagName(std::string_view key) {
  const std::string name = asciiLower(key);
  if (name == "title") return tag_names::kTitle;
  if (name == "artist" || name == "author") return tag_names::kArtist;
  if (name == "album") return tag_names::kAlbum;
  if (name == "date" || name == "year") return tag_names::kYear;
  if (name == "comment" || name == "description") return tag_names::kComment;
  if (name == "track") return tag_names::kTrack;
  if (name == "genre") return tag_names::kGenre;
  return asciiUpper(key);
}

std::string paddedFieldText(std::string_view field) {
  // Without a NUL, find gives npos and substr keeps the whole field. Cutting at the NUL first
  // exposes the padding before it.
  std::string_view text = field.substr(0, field.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return utf8Or1251To1251(text);
}

}  // namespace audioengine
