/*
 * Holds the process's one library handle: loading replaces it, unloading clears it and every
 * lookup reads it, with null meaning that no library is loaded.
 */
#include "engine_binding.h"

#include "engine_export.h"
#include "engine_library.h"

namespace engine {
namespace {
void* engineLibrary = nullptr;
}

void LoadEngine() { LoadEngineFrom(defaultLibraryPath()); }

void LoadEngineFrom(const std::string& path) {
  UnloadEngine();
  engineLibrary = openLibrary(path);
}

void UnloadEngine() {
  if (engineLibrary == nullptr) return;
  closeLibrary(engineLibrary);
  engineLibrary = nullptr;
}

std::string decoratedName(const char* name, std::size_t argumentCount) {
  // Each argument counts as 4 bytes, so 3 arguments end in "@12".
  return "_" + std::string(name) + "@" + std::to_string(4 * argumentCount);
}

void* findOperation(const char* name, std::size_t argumentCount) {
  if (engineLibrary == nullptr) return nullptr;
  return findExport([](const char* symbol) { return findSymbol(engineLibrary, symbol); }, name, argumentCount);
}

}  // namespace engine
