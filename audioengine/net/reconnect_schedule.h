// When to try a station again after its connection dropped: waits that grow (0.5, 1, 2, 4, 8 s,
// the last one repeating), each stretched a little at random so that the listeners of a restarted
// server do not all come back at the same instant, for a bounded time in all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "transport.h"

namespace audioengine::net {

class ReconnectSchedule {
 public:
  // jitter: the most a wait is stretched by, as a fraction of it. budget: how long after the drop
  // attempts may still start. No waits or no budget: a drop is never retried.
  ReconnectSchedule(std::vector<std::chrono::milliseconds> waits, double jitter, std::chrono::milliseconds budget);

  // A connection that played has dropped at now: the waits start over, the budget counts from now.
  void restart(Clock::time_point now);
  // When the next attempt is due, counting its wait from now; none once that is past the budget.
  std::optional<Clock::time_point> nextAttempt(Clock::time_point now);
  // The end of the budget: no attempt outlasts it.
  Clock::time_point givingUpAt() const { return givingUpAt_; }

 private:
  std::vector<std::chrono::milliseconds> waits_;
  double jitter_;
  std::chrono::milliseconds budget_;
  std::size_t attempt_ = 0;
  Clock::time_point givingUpAt_;
  std::minstd_rand random_;
};

}  // namespace audioengine::net
