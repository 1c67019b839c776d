// The heap a test's code holds, the decoder libraries' included: this file's source replaces
// malloc and its kin for the whole executable, so every allocation is counted as it is made.
// Only for an executable of its own.
#pragma once

#include <cstddef>

namespace audioengine::testing {

// Starts measuring from what the heap holds now.
void resetHeapPeak();
// The most the heap has held since resetHeapPeak, beyond what it held then.
std::size_t heapGrowthPeak();

}  // namespace audioengine::testing
