/*
 * Gathers the ID3 tags of an MPEG stream into a TagCollector, converting ID3v2 text to 1251 on the
 * way. readStreamHead takes the opening bytes from the stream; collectId3Tags is later given the
 * same bytes and parses them with a temporary libmpg123 handle. It then asks the main handle for
 * the ID3v1 tag, and this order lets ID3v1 fill only the gaps.
 */
#include "id3_tags.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/text_1251.h"
#include "id3_genres.h"
#include "id3v1_tag.h"

namespace audioengine {
namespace {

// The text ends at the first NUL or after fill bytes, whichever comes first, so of several
// NUL-separated strings only the first is kept.
std::string fromMpg123(const mpg123_string& text) {
  if (text.p == nullptr || text.fill == 0) return {};
  return utf8To1251(std::string_view(text.p, strnlen(text.p, text.fill)));
}

// Null means no common name: collectId3v2 then files the frame under its own four-character id.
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
    // The id field holds four characters and no terminator, so the length must be given.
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

void collectId3v2Alone(const std::string& tag, TagCollector& tags) {
  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (handle == nullptr) return;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  std::size_t decoded = 0;
  mpg123_id3v2* v2 = nullptr;
  // With no audio after it, the tag is read and the decoder asks for more.
  const bool read = mpg123_open_feed(handle) == MPG123_OK &&
                    mpg123_decode(handle, reinterpret_cast<const unsigned char*>(tag.data()), tag.size(), nullptr, 0,
                                  &decoded) == MPG123_NEED_MORE &&
                    (mpg123_meta_check(handle) & MPG123_ID3) && mpg123_id3(handle, nullptr, &v2) == MPG123_OK &&
                    v2 != nullptr;
  // v2 points into memory the handle owns, so the fields are copied out before mpg123_delete.
  if (read) collectId3v2(*v2, tags);
  mpg123_delete(handle);
}

}  // namespace

std::string readStreamHead(ByteSource& bytes) {
  std::string head(kId3v2HeaderBytes, '\0');
  head.resize(readFully(bytes, head.data(), head.size()));
  const std::size_t tagLength = id3v2TagLength(head);
  if (tagLength > head.size() && tagLength <= kMaxId3v2TagBytes) {
    const std::size_t had = head.size();
    head.resize(tagLength);
    // A stream that ends early leaves head short: a tag claiming 4096 bytes with 1000 present
    // gives 1000.
    head.resize(had + readFully(bytes, &head[had], tagLength - had));
  }
  return head;
}

void collectId3Tags(mpg123_handle& handle, const std::string& head, TagCollector& tags) {
  const std::size_t tagLength = id3v2TagLength(head);
  // Equality holds only for a tag read whole; one cut short or over kMaxId3v2TagBytes left a
  // shorter head and is passed over.
  if (tagLength > kId3v2HeaderBytes && tagLength == head.size()) collectId3v2Alone(head, tags);
  // After the ID3v2 tag, whose fields win. libmpg123 keeps the ID3v1 tag's bytes as they are.
  mpg123_id3v1* v1 = nullptr;
  if ((mpg123_meta_check(&handle) & MPG123_ID3) && mpg123_id3(&handle, &v1, nullptr) == MPG123_OK && v1 != nullptr) {
    static_assert(sizeof(mpg123_id3v1) == kId3v1Bytes);
    addId3v1Tag(std::string_view(reinterpret_cast<const char*>(v1), sizeof *v1), tags);
  }
}

}  // namespace audioengine
