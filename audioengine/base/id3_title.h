// The title a station's timed metadata carries: an ID3v2 tag (v2.3 or v2.4), as HLS stations send
// one at the start of packed-audio segments, in a timed-metadata stream of MPEG-TS and in fMP4
// emsg boxes. Only the title and artist frames are read, within the tag's own bounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audioengine {

struct Id3Title {
  std::string title;   // TIT2, in 1251; empty when absent
  std::string artist;  // TPE1, in 1251; empty when absent
};

// None when bytes do not start with an ID3v2 tag, or it has neither frame.
std::optional<Id3Title> readId3Title(std::string_view bytes);

// As a station's StreamTitle reads: "Artist - Title", or the one of them there is.
std::string streamTitleOf(const Id3Title& title);

}  // namespace audioengine
