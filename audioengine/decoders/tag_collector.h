// Gathers a stream's tags while a decoder opens it and hands them to the sound's TagList in the
// order the player reads them by index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/tag_list.h"

namespace audioengine {

// The names given to the well-known fields, whatever the format calls them.
namespace tag_names {
inline constexpr const char* kTitle = "TITLE";
inline constexpr const char* kArtist = "ARTIST";
inline constexpr const char* kAlbum = "ALBUM";
inline constexpr const char* kYear = "YEAR";
inline constexpr const char* kComment = "COMMENT";
inline constexpr const char* kTrack = "TRACK";
inline constexpr const char* kGenre = "GENRE";
}  // namespace tag_names

class TagCollector {
 public:
  // text is Windows-1251 already. Empty texts are dropped.
  void add(TagType type, std::string name, std::string text);
  bool has(const std::string& name) const;
  bool empty() const { return tags_.empty(); }

  // For a file (fallbackTitle not empty): TITLE (fallbackTitle when absent), ARTIST (empty when
  // absent), ALBUM, YEAR, COMMENT, TRACK, GENRE when present, then the rest in the order added.
  // For a network stream the same order without the stand-ins, after what the list holds.
  void addTo(TagList& list, const std::string& fallbackTitle) const;
  // A new link of a chained stream: each tag replaces the one of the same name.
  void updateIn(TagList& list) const;

 private:
  std::vector<Tag> ordered() const;
  std::vector<Tag> tags_;
};

// Maps a Vorbis comment ("NAME=value", UTF-8) to a tag; the well-known names are translated.
void addVorbisComment(TagCollector& tags, std::string_view comment);

}  // namespace audioengine
