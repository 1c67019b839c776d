// Measures the display under the real Win32 toolkit: the cost of one tick (all 130 bars drawn,
// the picture repainted, the position label set) and the process's CPU share while the 35 ms timer
// ticks with changing data, against the same timer doing nothing.
//   display_tick_bench.exe [seconds per phase, default 20]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "controls.h"
#include "player_state.h"
#include "spectrum_display.h"

namespace {

// The counter's frequency is fixed while the system runs, so the static asks for it once. The
// result counts from an arbitrary start: only the difference of two calls means anything.
double nowSeconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Kernel and user time are summed over all threads of the process, so with several busy threads
// this can grow faster than the wall clock.
double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) {
    // FILETIME counts units of 100 ns in two 32-bit halves, hence the shift and the 1e-7: a high
    // half of 1 alone is 4294967296 units, about 429.5 s.
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

struct Phase {
  int ticks = 0;
  std::vector<double> tickSeconds;
  double cpuShare = 0;
  double seconds = 0;
};

Phase runTimerFor(double seconds, const std::function<void()>& tick) {
  Phase phase;
  toolkit::startTimer(zvonlet::kDisplayTimerId, zvonlet::kDisplayPeriodMs, [&] {
    double start = nowSeconds();
    tick();
    phase.tickSeconds.push_back(nowSeconds() - start);
  });
  double wallStart = nowSeconds();
  double cpuStart = processCpuSeconds();
  while (nowSeconds() - wallStart < seconds) toolkit::waitEvent();
  // Time is checked only between events, so a phase overruns by as long as its last wait; the
  // rates therefore divide by the measured length, not the requested one.
  phase.seconds = nowSeconds() - wallStart;
  phase.cpuShare = (processCpuSeconds() - cpuStart) / phase.seconds;
  phase.ticks = static_cast<int>(phase.tickSeconds.size());
  return phase;
}

// Sorts its own copy, so the caller's values keep their order. The index is cut down, not
// interpolated: with 571 values and 0.99 it is 564 (from 564.3).
double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void report(const char* name, const Phase& phase) {
  std::printf("%-8s ticks/s %6.1f  tick median %8.1f us  p99 %8.1f us  process CPU %5.2f %% of a core\n", name,
              phase.ticks / phase.seconds, percentile(phase.tickSeconds, 0.5) * 1e6,
              percentile(phase.tickSeconds, 0.99) * 1e6, phase.cpuShare * 100);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  zvonlet::PlayerState state;
  toolkit::setUp();
  state.spectrum.assign(zvonlet::kSpectrumBufferSize, 0.0f);
  state.spectrumImage = zvonlet::createSpectrumImage(state.spectrumDpi);
  if (!toolkit::openMainWindow(zvonlet::kWindowCaption, zvonlet::kMainWindowX, zvonlet::kMainWindowY,
                               zvonlet::kClientWidth, zvonlet::kClientHeight)) {
    return 1;
  }
  zvonlet::createControls(state.spectrumImage);

  // The window and controls are already up here, so the two phases differ only in what their ticks
  // do.
  Phase idle = runTimerFor(seconds, [] {});
  unsigned seed = 1;
  Phase display = runTimerFor(seconds, [&] {
    // New heights for nearly every bar on every tick, as music gives.
    for (int k = 0; k < zvonlet::kBarCount; ++k) {
      // Unsigned overflow wraps, which this generator relies on, and the fixed seed repeats the
      // same heights in every run. The first step gives 1103527590, whose upper half is 16838;
      // modulo 56 that is 38, a value of 0.0475.
      seed = seed * 1103515245u + 12345u;
      state.spectrum[k] = static_cast<float>((seed >> 16) % 56) / 800.0f;
    }
    state.positionMs += 35;
    zvonlet::drawSpectrum(state);
  });

  // One percent of a period in milliseconds is ten times as many microseconds: 35 ms gives 350 us.
  std::printf("display tick, %.0f s per phase, period %d ms (budget 1 %% = %.0f us)\n", seconds,
              zvonlet::kDisplayPeriodMs, zvonlet::kDisplayPeriodMs * 10.0);
  report("idle", idle);
  report("display", display);
  std::fflush(stdout);
  toolkit::freeImage(state.spectrumImage);
  toolkit::destroyMainWindow();
  return 0;
}
