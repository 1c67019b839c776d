// The native build has no device backend, and its decoders stay at normal priority.
#include "thread_priority.h"

namespace audioengine {

void raiseThisThreadForDecoding() {}

}  // namespace audioengine
