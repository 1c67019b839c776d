// Binding to the audio engine library, loaded at run time and called by exported name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#if defined(_WIN32)
#define ENGINE_STDCALL __attribute__((stdcall))
#else
#define ENGINE_STDCALL
#endif

namespace engine {

// The engine's tag record, in its published binary layout.
struct EngineTag {
  int32_t type;
  int32_t dataType;
  const char* name;
  const void* data;
  uint32_t dataLength;
  int32_t updated;
};

// Opens the engine library: "fmodex.dll" on Windows, "fmodex.so" beside the executable elsewhere.
// A failed load is not reported: every later call then does nothing.
void LoadEngine();
// Opens the engine library at an explicit path (tests).
void LoadEngineFrom(const std::string& path);
void UnloadEngine();

// "_Name@N", the stdcall-decorated export name of an operation with argumentCount 32-bit arguments.
std::string decoratedName(const char* name, std::size_t argumentCount);

// Finds an operation by its plain name, then by its decorated name; null when neither is exported
// or no library is loaded.
void* findOperation(const char* name, std::size_t argumentCount);

namespace detail {
template <class T>
using Passed = std::conditional_t<std::is_same_v<T, std::nullptr_t>, void*, T>;
}

// Looks the operation up at the moment of the call and calls it (stdcall: pushed right to left,
// the callee pops). Returns the engine's result, or 0 when nothing could be called.
template <class... Args>
int32_t callEngine(const char* name, Args... args) {
  using Entry = int32_t(ENGINE_STDCALL*)(detail::Passed<Args>...);
  void* entry = findOperation(name, sizeof...(Args));
  if (entry == nullptr) return 0;
  return reinterpret_cast<Entry>(entry)(static_cast<detail::Passed<Args>>(args)...);
}

}  // namespace engine
