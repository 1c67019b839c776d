#include "id3_tags.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/text_1251.h"
#include "id3_genres.h"
#include "id3v1_tag.h"

namespace audioengine {
namespace {

std::string fromMpg123(const mpg123_string& text) {
  if (text.p == nullptr || text.fill == 0) return {};
  return utf8To1251(std::string_view(text.p, strnlen(text.p, text.fill)));
}

const char* wellKnownName(std::string_view frameId) {
  if (frameId == "TIT2") return tag_names::kTitle;
  if (frameId == "TPE1") return tag_names::kArtist;
  if (frameId == "TALB") return tag_names::kAlbum;
  if (frameId == "TYER" || frameId == "TDRC") return tag_names::kYear;
  if (frameId == "TRCK") return tag_names::kTrack;
  if (frameId == "TCON") return tag_names::kGenre;
  return nullptr;
}

void collectId3v2(const mpg123_id3v2& id3, TagCollector& tags) {
  for (std::size_t i = 0; i < id3.texts; ++i) {
    const mpg123_text& frame = id3.text[i];
    const std::string_view id(frame.id, 4);
    const char* known = wellKnownName(id);
    std::string text = fromMpg123(frame.text);
    if (id == "TCON") text = resolveId3v2Genre(text);
    tags.add(TagType::Id3v2, known ? known : std::string(id), std::move(text));
  }
  for (std::size_t i = 0; i < id3.comments; ++i) {
    const mpg123_text& frame = id3.comment_list[i];
    const std::string description = fromMpg123(frame.description);
    tags.add(TagType::Id3v2, description.empty() ? tag_names::kComment : "COMM:" + description,
             fromMpg123(frame.text));
  }
  for (std::size_t i = 0; i < id3.extras; ++i) {
    const mpg123_text& frame = id3.extra[i];
    const std::string description = fromMpg123(frame.description);
    tags.add(TagType::Id3v2, description.empty() ? "TXXX" : description, fromMpg123(frame.text));
  }
}

bool collectId3v2Alone(const std::string& tag, TagCollector& tags) {
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (handle == nullptr) return false;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  std::size_t decoded = 0;
  mpg123_id3v2* v2 = nullptr;
  // With no audio after it, the tag is read and the decoder asks for more.
  const bool read = mpg123_open_feed(handle) == MPG123_OK &&
                    mpg123_decode(handle, reinterpret_cast<const unsigned char*>(tag.data()), tag.size(), nullptr, 0,
                                  &decoded) == MPG123_NEED_MORE &&
                    (mpg123_meta_check(handle) & MPG123_ID3) && mpg123_id3(handle, nullptr, &v2) == MPG123_OK &&
                    v2 != nullptr;
  if (read) collectId3v2(*v2, tags);
  mpg123_delete(handle);
  return read;
}

}  // namespace

void FirstId3v2Tag::see(int64_t at, const char* data, std::size_t size) {
  if (at != static_cast<int64_t>(bytes_.size())) return;
  while (size > 0 && bytes_.size() < wanted_) {
    const std::size_t n = std::min(size, wanted_ - bytes_.size());
    bytes_.append(data, n);
    data += n;
    size -= n;
    if (bytes_.size() == kId3v2HeaderBytes) wanted_ = id3v2TagLength(bytes_);
  }
}

std::string FirstId3v2Tag::take() {
  std::string tag = wanted_ > kId3v2HeaderBytes && bytes_.size() == wanted_ ? std::move(bytes_) : std::string();
  bytes_.clear();
  wanted_ = 0;
  return tag;
}

void collectId3Tags(mpg123_handle& handle, const std::string& firstTag, TagCollector& tags) {
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if (!(mpg123_meta_check(&handle) & MPG123_ID3) || mpg123_id3(&handle, &v1, &v2) != MPG123_OK) return;
  const bool firstTagRead = !firstTag.empty() && collectId3v2Alone(firstTag, tags);
  if (!firstTagRead && v2 != nullptr) collectId3v2(*v2, tags);
  // After the ID3v2 tag, whose fields win. libmpg123 keeps the tag's bytes as they are.
  static_assert(sizeof(mpg123_id3v1) == kId3v1Bytes);
  if (v1 != nullptr) addId3v1Tag(std::string_view(reinterpret_cast<const char*>(v1), sizeof *v1), tags);
}

}  // namespace audioengine
