// The platform part of the binding: open a library, look a symbol up, close it.
#pragma once

#include <string>

namespace engine {

void* openLibrary(const std::string& path);
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);
std::string defaultLibraryPath();

}  // namespace engine
