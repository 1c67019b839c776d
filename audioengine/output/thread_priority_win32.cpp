#include "thread_priority.h"

#include <windows.h>

namespace audioengine {
namespace {

// The multimedia class scheduler's avrt.dll is missing on older systems, so it is looked up
// rather than imported, once, and kept.
struct Avrt {
  HANDLE(WINAPI* registerThread)(LPCWSTR task, LPDWORD taskIndex) = nullptr;
  BOOL(WINAPI* revertThread)(HANDLE task) = nullptr;
};

const Avrt& avrt() {
  static const Avrt found = [] {
    Avrt functions;
    HMODULE library = LoadLibraryW(L"avrt.dll");
    if (library == nullptr) return functions;
    // GetProcAddress's type says nothing of the arguments: go through void*.
    const auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    functions.registerThread =
        reinterpret_cast<decltype(functions.registerThread)>(find("AvSetMmThreadCharacteristicsW"));
    functions.revertThread =
        reinterpret_cast<decltype(functions.revertThread)>(find("AvRevertMmThreadCharacteristics"));
    if (functions.registerThread == nullptr || functions.revertThread == nullptr) return Avrt{};
    return functions;
  }();
  return found;
}

}  // namespace

DeviceThreadPriority::DeviceThreadPriority() {
  DWORD taskIndex = 0;
  if (avrt().registerThread != nullptr) schedulerTask_ = avrt().registerThread(L"Pro Audio", &taskIndex);
  // Raised in any case: the scheduler lets its threads fall back to their own priority once they
  // have used their share of a period, and Wine only pretends to register them.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

DeviceThreadPriority::~DeviceThreadPriority() {
  if (schedulerTask_ != nullptr) avrt().revertThread(schedulerTask_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

void raiseThisThreadForDecoding() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

}  // namespace audioengine
