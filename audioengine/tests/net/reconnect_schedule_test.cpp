/*
 * Runs a ReconnectSchedule on made-up time points, so no test sleeps or reads a clock. Each
 * schedule is first given the time of a drop through restart(), then asked by nextAttempt() when
 * to try next. An empty answer means it has given up.
 */
#include "net/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace audioengine::net {
namespace {

using namespace std::chrono_literals;

const std::vector<std::chrono::milliseconds> kWaits = {500ms, 1000ms, 2000ms, 4000ms, 8000ms};

// The waits the schedule asks for, each attempt starting (and failing at once) when it is due,
// until it gives up.
std::vector<std::chrono::milliseconds> waitsUntilGivingUp(ReconnectSchedule& schedule, Clock::time_point drop) {
  std::vector<std::chrono::milliseconds> waits;
  Clock::time_point now = drop;
  // Ends only when the schedule gives up; one that kept answering would hang the test.
  while (const std::optional<Clock::time_point> at = schedule.nextAttempt(now)) {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*at - now));
    now = *at;
  }
  return waits;
}

TEST(ReconnectSchedule, WaitsLongerAfterEachAttemptForAMinuteInAll) {
  ReconnectSchedule schedule(kWaits, 0, 60s);
  const Clock::time_point drop{};
  schedule.restart(drop);
  EXPECT_EQ(schedule.givingUpAt(), drop + 60s);
  // 0.5 + 1 + 2 + 4 + 8 + 8 * 5 = 55.5 s; one more would start past the minute.
  const std::vector<std::chrono::milliseconds> expected = {500ms,  1000ms, 2000ms, 4000ms, 8000ms,
                                                           8000ms, 8000ms, 8000ms, 8000ms, 8000ms};
  EXPECT_EQ(waitsUntilGivingUp(schedule, drop), expected);
}

TEST(ReconnectSchedule, StartsOverAfterAConnectionThatPlayed) {
  ReconnectSchedule schedule(kWaits, 0, 60s);
  const Clock::time_point drop{};
  schedule.restart(drop);
  ASSERT_TRUE(schedule.nextAttempt(drop));
  // Uses up the 500ms and 1000ms waits, so a schedule that kept its place across restart() would
  // answer 2000ms below.
  ASSERT_TRUE(schedule.nextAttempt(drop + 1s));
  const Clock::time_point later = drop + 5min;
  schedule.restart(later);
  EXPECT_EQ(schedule.givingUpAt(), later + 60s);
  EXPECT_EQ(schedule.nextAttempt(later), later + 500ms);
}

TEST(ReconnectSchedule, StretchesEachWaitByAtMostItsJitter) {
  ReconnectSchedule schedule(kWaits, 0.1, 60s);
  const Clock::time_point drop{};
  schedule.restart(drop);
  const std::vector<std::chrono::milliseconds> waits = waitsUntilGivingUp(schedule, drop);
  // Even fully stretched, the first five waits take 15.5 s * 1.1 = 17.05 s, well inside the
  // minute.
  ASSERT_GE(waits.size(), 5u);
  bool stretched = false;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // Attempts past the fifth repeat the last wait, so i = 7 is compared with 8000ms.
    const std::chrono::milliseconds base = kWaits[std::min(i, kWaits.size() - 1)];
    EXPECT_GE(waits[i], base) << i;
    EXPECT_LE(waits[i], base + base / 10) << i;
    stretched = stretched || waits[i] > base;
  }
  EXPECT_TRUE(stretched);
}

TEST(ReconnectSchedule, NeverRetriesWithoutWaitsOrTime) {
  const Clock::time_point drop{};
  ReconnectSchedule noWaits({}, 0, 60s);
  noWaits.restart(drop);
  EXPECT_FALSE(noWaits.nextAttempt(drop));
  // The first attempt would be due 500ms after the drop, already past a limit of zero.
  ReconnectSchedule noTime(kWaits, 0, 0s);
  noTime.restart(drop);
  EXPECT_FALSE(noTime.nextAttempt(drop));
}

}  // namespace
}  // namespace audioengine::net
