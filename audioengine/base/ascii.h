// Case folding for the ASCII words of protocols, formats and tag names. Bytes from 0x80 up are
// 1251 or UTF-8 text and stay as they are, whatever the C library's locale would make of them.
#pragma once

#include <string>
#include <string_view>

namespace audioengine {

char asciiLower(char c);
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace audioengine
