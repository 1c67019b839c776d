/*
 * Recognises an ID3v1 tag by its size and mark, then copies its fixed-width fields into the
 * collector wherever no earlier tag supplied that name.
 */
#include "id3v1_tag.h"

#include <string>

#include "format_signatures.h"
#include "id3_genres.h"

namespace audioengine {

bool isId3v1Tag(std::string_view bytes) { return bytes.size() == kId3v1Bytes && hasAt(bytes, 0, "TAG"); }

void addId3v1Tag(std::string_view tag, TagCollector& tags) {
  if (!isId3v1Tag(tag)) return;
  const auto add = [&](const char* name, std::size_t offset, std::size_t width) {
    if (!tags.has(name)) tags.add(TagType::Id3v1, name, paddedFieldText(tag.substr(offset, width)));
  };
  add(tag_names::kTitle, 3, 30);
  add(tag_names::kArtist, 33, 30);
  add(tag_names::kAlbum, 63, 30);
  add(tag_names::kYear, 93, 4);
  add(tag_names::kComment, 97, 30);
  // ID3v1.1 keeps the track number in the comment's last byte, behind a NUL.
  const auto track = static_cast<unsigned char>(tag[126]);
  // Bytes 125 and 126 are the last two of the comment field at 97: 0 then 7 gives track "7", while
  // a non-zero byte 125 means comment text runs that far.
  if (tag[125] == '\0' && track != 0 && !tags.has(tag_names::kTrack)) {
    tags.add(TagType::Id3v1, tag_names::kTrack, std::to_string(track));
  }
  if (!tags.has(tag_names::kGenre)) {
    tags.add(TagType::Id3v1, tag_names::kGenre, id3GenreName(static_cast<unsigned char>(tag[127])));
  }
}

}  // namespace audioengine
