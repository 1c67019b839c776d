// The native build plays through no device: its threads stay as they are.
#include "thread_priority.h"

namespace audioengine {

DeviceThreadPriority::DeviceThreadPriority() = default;
DeviceThreadPriority::~DeviceThreadPriority() = default;

void raiseThisThreadForDecoding() {}

}  // namespace audioengine
