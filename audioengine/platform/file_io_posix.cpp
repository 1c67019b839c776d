#include "file_io.h"

#include <sys/stat.h>

namespace audioengine::platform {

std::FILE* openFileForReading(const std::string& path) {
  // A folder opens for reading here but is no file to play.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

// File names here are bytes, in practice UTF-8 already.
std::string systemPathFromUtf8(const std::string& utf8) { return utf8; }

bool seekFile(std::FILE* file, int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t tellFile(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

// The native library is loaded by tests only, which name the folders they use themselves.
std::string engineFolder() { return {}; }

}  // namespace audioengine::platform
