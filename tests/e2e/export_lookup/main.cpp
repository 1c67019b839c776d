// Checks the binding's export lookup against the system loader: for every name a library exports,
// and for names it does not, engine::findSymbol must give what GetProcAddress gives.
//   zvonlet_export_lookup.exe LIBRARY...
// Prints one line per library: its name count, how many of them the loader forwards to another
// module, and each name whose answers differ; exits 1 when any differ or a library does not load.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/json_line.h"
#include "engine_library.h"

namespace {

// The export names of a loaded module, read through the system's own image helper.
std::vector<std::string> exportNames(HMODULE module) {
  ULONG size = 0;
  const auto* exports = static_cast<const IMAGE_EXPORT_DIRECTORY*>(
      ImageDirectoryEntryToData(module, TRUE, IMAGE_DIRECTORY_ENTRY_EXPORT, &size));
  std::vector<std::string> names;
  if (exports == nullptr) return names;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const auto* offsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + offsets[i]));
  return names;
}

bool insideModule(HMODULE module, const void* address) {
  HMODULE owner = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(address), &owner) &&
         owner == module;
}

bool check(const char* path) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    JsonLine().field("library", path).field("error", "not loaded").print();
    return false;
  }
  std::vector<std::string> names = exportNames(module);
  const std::size_t exported = names.size();
  // Before the first name, after the last, between two, and a prefix of one.
  for (const char* absent : {"", "\x01", "~~~~", "FMOD_", "FMOD_Channel_Stopped", "_FMOD_Channel_Stop@8"}) {
    names.emplace_back(absent);
  }
  int forwarded = 0;
  std::vector<std::string> differing;
  for (const std::string& name : names) {
    void* loader = reinterpret_cast<void*>(GetProcAddress(module, name.c_str()));
    void* ours = engine::findSymbol(module, name.c_str());
    if (loader != nullptr && !insideModule(module, loader)) ++forwarded;
    if (ours != loader) differing.push_back(name);
  }
  JsonLine()
      .field("library", path)
      .field("names", static_cast<int>(exported))
      .field("forwarded", forwarded)
      .field("differing", differing)
      .print();
  return differing.empty();
}

}  // namespace

int main(int argc, char** argv) {
  bool same = argc > 1;
  for (int i = 1; i < argc; ++i) same = check(argv[i]) && same;
  return same ? 0 : 1;
}
