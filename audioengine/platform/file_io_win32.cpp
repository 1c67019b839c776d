/*
 * Bridges three encodings with UTF-16 in the middle: code-page paths are widened to open files,
 * UTF-8 paths are widened and then narrowed to the code page, and the library's folder goes from
 * wide to UTF-8. Each conversion calls the same function twice, first to measure and then to fill.
 * Failure comes back as a null file or an empty string.
 */
#include "file_io.h"

#include <windows.h>

#include <vector>

namespace audioengine::platform {
namespace {

std::string utf8FromWide(const std::wstring& wide) {
  // A source length of -1 makes the count include the NUL: "abc" measures 4, and the resize below
  // trims the string back to 3.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length) - 1);  // without the NUL
  return utf8;
}

}  // namespace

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

std::string systemPathFromUtf8(const std::string& utf8) {
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of turning into replacement
  // characters that name a different file.
  const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (wideLength <= 0) return {};
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, wide.data(), wideLength);
  // No best fit: "\u00e9" must not quietly become "e" and open another file.
  BOOL unmappable = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, nullptr, 0, nullptr, &unmappable);
  if (length <= 0 || unmappable) return {};
  std::string path(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, path.data(), length, nullptr, nullptr);
  path.resize(static_cast<std::size_t>(length) - 1);  // without the NUL
  return path;
}

bool seekFile(std::FILE* file, int64_t offset, int origin) { return _fseeki64(file, offset, origin) == 0; }

int64_t tellFile(std::FILE* file) { return _ftelli64(file); }

std::string engineFolder() {
  // The wide calls: an install folder may be named in a script the ANSI code page lacks.
  HMODULE engine = nullptr;
  // Looking the module up by this function's address finds the library holding this code, not the
  // host executable. The reference count is left alone, so no FreeLibrary is due.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&engineFolder), &engine)) {
    return {};
  }
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(engine, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated name returns the full buffer size. With 260 places, a 300-character path returns
    // 260, the buffer doubles to 520, and the next pass returns 300.
    if (length < path.size()) {
      const std::wstring file(path.data(), length);
      const std::size_t separator = file.find_last_of(L"\\/");
      return separator == std::wstring::npos ? std::string() : utf8FromWide(file.substr(0, separator));
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace audioengine::platform
