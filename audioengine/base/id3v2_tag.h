// An ID3v2 tag at the start of bytes: how long it is, as files and streams start with one, and the
// title it carries, as a station's timed metadata does (HLS sends such a tag at the start of
// packed-audio segments and in fMP4 emsg boxes). Only the title and artist frames of v2.3 and
// v2.4 are read, within the tag's own bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audioengine {

constexpr std::size_t kId3v2HeaderBytes = 10;

// The length of the ID3v2 tag (header, body and footer) at the start of bytes, or 0 when there
// is none. bytes needs at least its header.
std::size_t id3v2TagLength(std::string_view bytes);

struct Id3Title {
  std::string title;   // TIT2, in 1251; empty when absent
  std::string artist;  // TPE1, in 1251; empty when absent
};

// None when bytes do not start with an ID3v2 tag, or it has neither frame.
std::optional<Id3Title> readId3Title(std::string_view bytes);

// As a station's StreamTitle reads: "Artist - Title", or the one of them there is.
std::string streamTitleOf(const Id3Title& title);

}  // namespace audioengine
