#include <windows.h>

#include "engine_library.h"

namespace engine {

void* openLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The bare name, so Windows looks in the executable's folder first.
std::string defaultLibraryPath() { return "fmodex.dll"; }

}  // namespace engine
