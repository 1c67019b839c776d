// Conversion of tag and metadata text to Windows-1251, the code page the player shows. Characters
// that 1251 lacks, and malformed input, become '?'. A byte order mark is dropped.
#pragma once

#include <string>
#include <string_view>

namespace audioengine {

bool isValidUtf8(std::string_view bytes);

std::string utf8To1251(std::string_view utf8);
// Stations and old taggers send either UTF-8 or 1251 without saying which: valid UTF-8 is
// converted, anything else is taken as 1251 already.
std::string utf8Or1251To1251(std::string_view bytes);
// ISO-8859-1, whose bytes are the first 256 code points.
std::string latin1To1251(std::string_view latin1);
// UTF-16 in either byte order, up to its first NUL; an odd last byte is dropped.
std::string utf16To1251(std::string_view utf16, bool bigEndianOrder);

}  // namespace audioengine
