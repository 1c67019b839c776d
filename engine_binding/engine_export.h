// How the binding calls one export of the engine library: looked up by name at every call, with
// the argument types fixed by the export's declared signature.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "engine_binding.h"

namespace engine {

// "_Name@N", the stdcall-decorated export name of an operation with argumentCount 32-bit arguments.
std::string decoratedName(const char* name, std::size_t argumentCount);

// Finds an export through findSymbol(name): by its plain name, then by its decorated name; null
// when neither is found.
template <class FindSymbol>
void* findExport(const FindSymbol& findSymbol, const char* name, std::size_t argumentCount) {
  if (void* entry = findSymbol(name)) return entry;
  return findSymbol(decoratedName(name, argumentCount).c_str());
}

// findExport in the loaded library; null when no library is loaded.
void* findOperation(const char* name, std::size_t argumentCount);

#if defined(_WIN32)
static_assert(sizeof(void*) == 4, "the engine's exports are called as 32-bit stdcall functions");
#endif

// An argument that fills one 32-bit stack slot on the target, as the engine declares all of its
// arguments: a 32-bit number or a pointer. A double or a 64-bit integer would take two slots, and
// the callee would pop fewer bytes than were pushed.
template <class T>
inline constexpr bool kIsOneStackSlot = std::is_pointer_v<T> || (std::is_arithmetic_v<T> && sizeof(T) == 4);

template <class Signature>
struct Export;

// One export by name and signature. Calling converts the arguments to the declared types
// (pushed right to left, the callee pops them), so a caller's argument types cannot change what
// is pushed.
template <class... Args>
struct Export<Result(Args...)> {
  static_assert((kIsOneStackSlot<Args> && ...), "every argument of an engine export is one 32-bit value");

  const char* name;

  Result operator()(Args... args) const {
    using Entry = Result(ENGINE_STDCALL*)(Args...);
    void* entry = findOperation(name, sizeof...(Args));
    if (entry == nullptr) return 0;
    return reinterpret_cast<Entry>(entry)(args...);
  }
};

}  // namespace engine
