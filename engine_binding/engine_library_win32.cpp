#include <windows.h>

#include <cstring>

#include "engine_library.h"

namespace engine {
namespace {

template <class T>
const T* at(const BYTE* base, DWORD offset) {
  return reinterpret_cast<const T*>(base + offset);
}

// The export named name in the loaded module's own export table, by binary search of its sorted
// name table; null when the table is not there or holds no such name. A forwarded export (its
// address points back into the table) is reported as missing, for the loader to resolve.
void* findInExportTable(HMODULE module, const char* name) {
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = at<IMAGE_DOS_HEADER>(base, 0);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* headers = at<IMAGE_NT_HEADERS>(base, static_cast<DWORD>(dos->e_lfanew));
  if (headers->Signature != IMAGE_NT_SIGNATURE ||
      headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size < sizeof(IMAGE_EXPORT_DIRECTORY)) return nullptr;
  const auto* exports = at<IMAGE_EXPORT_DIRECTORY>(base, directory.VirtualAddress);
  const auto* names = at<DWORD>(base, exports->AddressOfNames);
  const auto* ordinals = at<WORD>(base, exports->AddressOfNameOrdinals);
  const auto* functions = at<DWORD>(base, exports->AddressOfFunctions);
  DWORD low = 0;
  DWORD high = exports->NumberOfNames;
  while (low < high) {
    const DWORD middle = low + (high - low) / 2;
    const int order = std::strcmp(name, at<char>(base, names[middle]));
    if (order == 0) {
      const WORD index = ordinals[middle];
      if (index >= exports->NumberOfFunctions) return nullptr;
      const DWORD address = functions[index];
      const bool forwarded = address >= directory.VirtualAddress && address - directory.VirtualAddress < directory.Size;
      return address == 0 || forwarded ? nullptr : const_cast<BYTE*>(base + address);
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

}  // namespace

void* openLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }

// Read from the module's export table first: every engine call looks its name up, and
// GetProcAddress takes the loader's lock and walks the list of loaded modules each time, which
// under Wine was most of what the engine added to an idle player's GUI thread. Whatever the table
// does not answer goes to GetProcAddress, so what is found stays what the loader would find.
void* findSymbol(void* library, const char* name) {
  const HMODULE module = static_cast<HMODULE>(library);
  if (void* entry = findInExportTable(module, name)) return entry;
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The bare name, so Windows looks in the executable's folder first.
std::string defaultLibraryPath() { return "fmodex.dll"; }

}  // namespace engine
