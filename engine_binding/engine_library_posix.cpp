/*
 * Maps the binding's library calls onto the dl functions and finds the default library from the
 * running executable's path.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "engine_library.h"

namespace engine {

void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

std::string defaultLibraryPath() {
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "fmodex.so";
  std::string path(exe, static_cast<std::size_t>(length));
  // "/opt/app/player" gives "/opt/app/fmodex.so"; the + 1 keeps the slash.
  return path.substr(0, path.rfind('/') + 1) + "fmodex.so";
}

}  // namespace engine
