#include "file_io.h"

#include <windows.h>

#include <vector>

namespace audioengine::platform {

std::FILE* openFileForReading(const std::string& path) {
  // The player passes ANSI paths; the wide call reaches every file whatever its name's script.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  const DWORD attributes = GetFileAttributesW(wide.data());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  return _wfopen(wide.data(), L"rb");
}

bool seekFile(std::FILE* file, int64_t offset, int origin) { return _fseeki64(file, offset, origin) == 0; }

int64_t tellFile(std::FILE* file) { return _ftelli64(file); }

}  // namespace audioengine::platform
