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
    std::string name = engineTagName(entry->key);
    if (tags.has(name)) continue;
    tags.add(TagType::Unknown, std::move(name), utf8Or1251To1251(entry->value));
  }
}

}  // namespace audioengine
