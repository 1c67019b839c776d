// The few file calls that differ between Windows and elsewhere: paths in the system code page
// (the engine's own folder in UTF-8), and 64-bit offsets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace audioengine::platform {

// Opens path (in the system's code page) for binary reading; null when it cannot be opened.
std::FILE* openFileForReading(const std::string& path);
// A UTF-8 path (an M3U8 playlist's entry) in the system's code page; empty when that code page
// cannot name it.
std::string systemPathFromUtf8(const std::string& utf8);
bool seekFile(std::FILE* file, int64_t offset, int origin);
// The folder of the engine's own library (in UTF-8, without a trailing separator), where the
// files shipped beside it are; empty when it cannot be told.
std::string engineFolder();
int64_t tellFile(std::FILE* file);

}  // namespace audioengine::platform
