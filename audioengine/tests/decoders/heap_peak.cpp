/*
 * Interposes the C allocation functions for the process on top of glibc's __libc_ entry points,
 * keeping a running total of usable bytes and its highest value. A successful allocation reaches
 * count, which adds the block and raises the peak; free and realloc take the old block off.
 * resetHeapPeak copies the total into both baseline and peak, so it has to run before the code
 * being measured, and heapGrowthPeak then returns the difference. The totals are shared by all
 * threads, so allocations made elsewhere in the process count too.
 */
#include "heap_peak.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Far beyond any bound a test checks: a runaway stops here instead of taking the machine.
constexpr std::size_t kRunawayBytes = std::size_t{512} << 20;

// Constant-initialised, so they are ready for allocations made before any constructor runs.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> baseline{0};

void count(void* pointer) {
  if (pointer == nullptr) return;
  // The usable size, not the requested one: uncount can ask for the same number later without a
  // record per block.
  const std::size_t now = held.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  std::size_t seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once another thread has stored a higher peak.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  if (now > kRunawayBytes) {
    // Written straight to the descriptor, since a stream might allocate and come back into count.
    static const char message[] = "heap_peak: the heap grew beyond 512 MiB\n";
    (void)!write(2, message, sizeof message - 1);
    abort();
  }
}

void uncount(void* pointer) {
  if (pointer != nullptr) held.fetch_sub(malloc_usable_size(pointer));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* pointer = __libc_malloc(size);
  count(pointer);
  return pointer;
}

void* calloc(std::size_t count_, std::size_t size) {
  void* pointer = __libc_calloc(count_, size);
  count(pointer);
  return pointer;
}

void* realloc(void* old, std::size_t size) {
  // Read before the call, as old may no longer exist after it.
  const std::size_t had = old != nullptr ? malloc_usable_size(old) : 0;
  void* pointer = __libc_realloc(old, size);
  if (pointer == nullptr) return nullptr;  // old is still held, or was freed by size 0
  held.fetch_sub(had);
  count(pointer);
  return pointer;
}

void* reallocarray(void* old, std::size_t count_, std::size_t size) {
  // Dividing avoids the overflow it tests for: a product that wrapped would give a small block for
  // a huge request.
  if (size != 0 && count_ > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, count_ * size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  count(pointer);
  return pointer;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

void free(void* pointer) {
  // Before the release, while the block's size can still be read.
  uncount(pointer);
  __libc_free(pointer);
}

}  // extern "C"

namespace audioengine::testing {

void resetHeapPeak() {
  baseline = held.load();
  peak = baseline.load();
}

std::size_t heapGrowthPeak() { return peak.load() - baseline.load(); }

}  // namespace audioengine::testing
