// This process's resident memory, thread count and CPU time, as a benchmark samples them.
#pragma once

#include <cstdint>

struct ProcessSample {
  int64_t residentKiB = 0;  // VmRSS
  int threads = 0;
};

ProcessSample sampleProcess();
// VmHWM: the most it has been resident.
int64_t peakResidentKiB();
// User and system time of all its threads.
double processCpuSeconds();
