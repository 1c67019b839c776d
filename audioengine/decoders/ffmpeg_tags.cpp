#include "ffmpeg_tags.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/text_1251.h"

namespace audioengine {
namespace {

// FFmpeg's names differ by container only in case (APEv2 keeps the file's own), and AIFF's
// author chunk is the artist.
std::string engineName(std::string_view key) {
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

// What the MP4 demuxer reports about the file's brand is no tag of the recording.
bool containerDetail(std::string_view key) {
  const std::string name = asciiLower(key);
  return name == "major_brand" || name == "minor_version" || name == "compatible_brands";
}

}  // namespace

void addFfmpegMetadata(TagCollector& tags, const AVDictionary* metadata) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (entry->key == nullptr || entry->value == nullptr || containerDetail(entry->key)) continue;
    std::string name = engineName(entry->key);
    if (tags.has(name)) continue;
    tags.add(TagType::Unknown, std::move(name), utf8Or1251To1251(entry->value));
  }
}

}  // namespace audioengine
