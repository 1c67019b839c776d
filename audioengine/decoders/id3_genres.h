// The numbered genres of ID3v1 (and of ID3v2's "(17)"-style references), with Winamp's additions.
#pragma once

#include <string>

namespace audioengine {

// The genre's name, or empty for an unknown number.
std::string id3GenreName(int number);

// ID3v2 genre text: "(17)", "17" and "(17)Rock" become names; other text is kept.
std::string resolveId3v2Genre(const std::string& text);

}  // namespace audioengine
