// Gathers a stream's tags while a decoder opens it (or a chained stream's next link) and reports
// them to the sound's sink in the order the player reads them by index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/tag.h"
#include "base/tag_sink.h"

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
  explicit TagCollector(TagSink& sink) : sink_(sink) {}

  // text is Windows-1251 already. Empty texts are dropped.
  void add(TagType type, std::string name, std::string text);
  bool has(const std::string& name) const;
  bool empty() const { return tags_.empty(); }
  // Where the tags go; it outlives the decoder, which keeps it for a chained stream's later links.
  TagSink& sink() const { return sink_; }

  // The stream's tags as found while opening. For a file (fallbackTitle not empty): TITLE
  // (fallbackTitle when absent), ARTIST (empty when absent), ALBUM, YEAR, COMMENT, TRACK, GENRE
  // when present, then the rest in the order added. For a network stream the same order without
  // the stand-ins.
  void reportOpened(const std::string& fallbackTitle) const;
  // A new link of a chained stream: each tag replaces the one of the same name.
  void reportNewLink() const;

 private:
  std::vector<Tag> ordered() const;

  TagSink& sink_;
  std::vector<Tag> tags_;
};

// A chained stream's links, numbered as its library numbers them. The first link's tags come with
// the open; each later link's replace the tags of the same names as its audio starts.
class ChainedLinkTags {
 public:
  explicit ChainedLinkTags(TagSink& sink) : sink_(sink) {}

  // The audio just decoded is from link; addTags(TagCollector&) adds that link's tags.
  template <typename AddTags>
  void reached(int link, AddTags addTags) {
    if (link == link_) return;
    if (link_ >= 0) {
      TagCollector tags(sink_);
      addTags(tags);
      tags.reportNewLink();
    }
    link_ = link;
  }

 private:
  TagSink& sink_;
  int link_ = -1;
};

// Maps Vorbis comments ("NAME=value", UTF-8) to tags; the well-known names are translated. The
// arrays as Vorbis, Opus and FLAC libraries hand them out: count entries of text and length.
void addVorbisComments(TagCollector& tags, const char* const* texts, const int* lengths, int count);
void addVorbisComment(TagCollector& tags, std::string_view comment);

// A container's own name for a field as the engine names it. The names differ by container only
// in case (APEv2 keeps the file's own), and AIFF's author chunk is the artist; the rest are kept in
// capitals.
std::string engineTagName(std::string_view key);

// The text of a fixed-width field as RIFF INFO and ID3v1 keep it: up to its first NUL, without the
// spaces that pad it. Such fields carry no encoding: writers used the system code page, which for
// this player's users is 1251, or lately UTF-8.
std::string paddedFieldText(std::string_view field);

}  // namespace audioengine
