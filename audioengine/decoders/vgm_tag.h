// A VGM file's GD3 tag, read here because libgme keeps only a Latin-1 squeeze of its UTF-16
// texts. Each field is the English text, or the Japanese one when the English is empty, in 1251.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audioengine {

struct VgmTag {
  std::string song, game, system, author, date, dumper, comment;
};

// Where the tag starts in the file, from the VGM header (which header must hold), or 0 for none.
std::size_t vgmTagOffset(std::string_view header);

// The tag at the start of bytes, within their bounds: none when it is not a GD3 tag or claims
// more bytes than there are.
std::optional<VgmTag> readVgmTag(std::string_view bytes);

}  // namespace audioengine
