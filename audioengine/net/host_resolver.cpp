/*
 * Resolves a host name under a deadline although the system's lookup can block for longer and
 * cannot be interrupted. The lookup runs on a detached thread, while the caller waits on a
 * condition variable in short slices, checking deadline and cancellation. A caller that gives up
 * simply leaves; the thread finishes later and stores its result in state it still co-owns.
 */
#include "host_resolver.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tcp_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace audioengine::net {
namespace {

// What the lookup's thread and the waiting open share; whichever lets go last frees it.
struct Lookup {
  HostResolver resolver;
  std::string host;
  uint16_t port = 0;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<ResolvedAddress> addresses;
};

void runLookup(const std::shared_ptr<Lookup>& lookup) {
  std::vector<ResolvedAddress> found;
  try {
    // Runs without the mutex, so that the waiting caller can still wake and leave during a slow
    // lookup.
    found = lookup->resolver(lookup->host, lookup->port);
  } catch (...) {
    // An exception leaving the thread would terminate the process; an empty list reports the
    // failure instead.
    found.clear();
  }
  std::lock_guard<std::mutex> lock(lookup->mutex);
  lookup->addresses = std::move(found);
  lookup->finished = true;
  lookup->done.notify_all();
}

#ifdef _WIN32
struct LookupStart {
  std::shared_ptr<Lookup> lookup;
  HMODULE module;
};

// The engine DLL may be unloaded while an abandoned lookup still runs: the thread holds a reference
// to the module and drops it only as it exits.
DWORD WINAPI lookupThread(void* parameter) {
  HMODULE module;
  {
    // The inner block frees start and its share of the lookup first: FreeLibraryAndExitThread
    // never returns, so destructors still pending would not run.
    std::unique_ptr<LookupStart> start(static_cast<LookupStart*>(parameter));
    module = start->module;
    runLookup(start->lookup);
  }
  FreeLibraryAndExitThread(module, 0);
}

bool startLookup(std::shared_ptr<Lookup> lookup) {
  HMODULE module = nullptr;
  // Looking the module up by an address inside it also adds the reference that lookupThread later
  // drops.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&lookupThread), &module)) {
    return false;
  }
  // Once the thread exists it owns start and the module reference; if creation fails, both are
  // released here.
  auto* start = new LookupStart{std::move(lookup), module};
  HANDLE thread = CreateThread(nullptr, 0, &lookupThread, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}
#else
bool startLookup(std::shared_ptr<Lookup> lookup) {
  try {
    std::thread([lookup = std::move(lookup)] { runLookup(lookup); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}
#endif

// A cancelled open notices within this long.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

}  // namespace

std::vector<ResolvedAddress> resolveWithSystem(const std::string& host, uint16_t port) {
  std::vector<ResolvedAddress> found;
  if (!startNetworking()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) return found;
  for (const addrinfo* entry = addresses; entry; entry = entry->ai_next) {
    if (!entry->ai_addr || entry->ai_addrlen == 0) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    // The address bytes are copied, since freeaddrinfo releases the whole list.
    found.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                     std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  ::freeaddrinfo(addresses);
  return found;
}

std::vector<ResolvedAddress> resolveWithin(const HostResolver& resolver, const std::string& host, uint16_t port,
                                           Clock::time_point deadline, const Cancellation* cancellation,
                                           NetError& error) {
  // Stays the answer for both early returns in the wait, so a cancelled lookup reports Timeout
  // too.
  error = NetError::Timeout;
  auto lookup = std::make_shared<Lookup>();
  // Copies, because the thread may outlive the caller's arguments.
  lookup->resolver = resolver ? resolver : HostResolver(&resolveWithSystem);
  lookup->host = host;
  lookup->port = port;
  if (!startLookup(lookup)) {
    error = NetError::ResolveFailed;
    return {};
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  // Checked before the deadline, so a result already there is used even if late; the loop also
  // absorbs spurious wakeups.
  while (!lookup->finished) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline || (cancellation && cancellation->cancelled())) return {};
    // With 120 ms left, the waits are about 50, 50 and 20 ms.
    lookup->done.wait_until(lock, std::min(deadline, now + kWaitSlice));
  }
  error = lookup->addresses.empty() ? NetError::ResolveFailed : NetError::None;
  return std::move(lookup->addresses);
}

}  // namespace audioengine::net
