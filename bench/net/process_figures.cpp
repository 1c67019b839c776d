/*
 * Scans /proc/self/status afresh for every memory or thread figure and asks getrusage for CPU
 * time, so nothing is kept between calls.
 */
#include "process_figures.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace {

// The number after "field:" in /proc/self/status, or -1.
int64_t statusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon stops a field matching a longer name; stoll skips the blanks and stops at the
    // unit.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

ProcessSample sampleProcess() { return {statusField("VmRSS"), static_cast<int>(statusField("Threads"))}; }

int64_t peakResidentKiB() { return statusField("VmHWM"); }

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
