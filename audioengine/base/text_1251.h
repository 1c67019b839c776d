// Conversion of tag and metadata text to Windows-1251, the code page the player shows. Characters
// that 1251 lacks, and malformed input, become '?'. A byte order mark is dropped.
#pragma once

#include <string>
#include <string_view>

namespace audioengine {

enum class ByteOrder { LittleEndian, BigEndian };

bool isValidUtf8(std::string_view bytes);

std::string utf8To1251(std::string_view utf8);
// A leading byte order mark decides the order; without one, defaultOrder does. A trailing odd
// byte is ignored.
std::string utf16To1251(std::string_view bytes, ByteOrder defaultOrder);
std::string latin1To1251(std::string_view latin1);
// Stations and old taggers send either UTF-8 or 1251 without saying which: valid UTF-8 is
// converted, anything else is taken as 1251 already.
std::string utf8Or1251To1251(std::string_view bytes);

// The 1251 byte for one Unicode code point, or '?' when 1251 has no such character.
char codePointTo1251(char32_t codePoint);

}  // namespace audioengine
