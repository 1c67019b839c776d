/*
 * Picks the time of each reconnect attempt from a list of waits, a random stretch and a cut-off.
 * restart() must run before nextAttempt(), as it sets that cut-off.
 */
#include "reconnect_schedule.h"

#include <algorithm>

namespace audioengine::net {

ReconnectSchedule::ReconnectSchedule(std::vector<std::chrono::milliseconds> waits, double jitter,
                                     std::chrono::milliseconds budget)
    : waits_(std::move(waits)),
      jitter_(std::clamp(jitter, 0.0, 1.0)),
      budget_(budget),
      random_(static_cast<std::minstd_rand::result_type>(Clock::now().time_since_epoch().count())) {}

void ReconnectSchedule::restart(Clock::time_point now) {
  attempt_ = 0;
  givingUpAt_ = now + budget_;
}

std::optional<Clock::time_point> ReconnectSchedule::nextAttempt(Clock::time_point now) {
  if (waits_.empty()) return std::nullopt;
  // Past the list's end the index stays on the last entry: with five waits, the sixth attempt uses
  // waits_[4] again.
  const std::chrono::milliseconds wait = waits_[std::min(attempt_, waits_.size() - 1)];
  ++attempt_;
  // With a jitter of 0.1, a 500 ms wait becomes 500 to 550 ms, never shorter.
  const double stretch = 1.0 + jitter_ * std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  const std::chrono::duration<double, std::milli> stretched(wait.count() * stretch);
  const Clock::time_point at = now + std::chrono::duration_cast<Clock::duration>(stretched);
  if (at >= givingUpAt_) return std::nullopt;
  return at;
}

}  // namespace audioengine::net
