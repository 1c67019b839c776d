#include <algorithm>

#include "player.h"
#include "player_fixture.h"

namespace {

using fake_toolkit::controlEvent;
using fake_toolkit::otherEvent;
using fake_toolkit::world;

// Each test runs the whole player, which loads the engine library itself.
using PlayerLifecycleTest = FakesTest;

std::vector<std::string> withoutWaitsAndPolls(const std::vector<std::string>& journal) {
  std::vector<std::string> kept;
  for (const std::string& line : journal) {
    bool poll = line.find("GetSpectrum") != std::string::npos || line.find("GetPosition") != std::string::npos;
    if (!poll && line != "toolkit waitEvent") kept.push_back(line);
  }
  return kept;
}

TEST_F(PlayerLifecycleTest, StartsUpAndShutsDownInOrder) {
  script().system = 5;
  script().streams = {21};
  script().channels = {31};
  world().events = {controlEvent(zvonlet::PlayButton)};

  EXPECT_EQ(zvonlet::runPlayer(), 0);

  EXPECT_EQ(withoutWaitsAndPolls(world().journal),
            (std::vector<std::string>{
                "toolkit setUp",
                "toolkit createImage 389x55",
                "toolkit openMainWindow",
                "toolkit create button 2",
                "toolkit create button 3",
                "toolkit create button 1",
                "toolkit create button 4",
                "toolkit create button 7",
                "toolkit create button 11",
                "toolkit create button 12",
                "toolkit create slider 5",
                "toolkit create label 6",
                "toolkit create label 9",
                "toolkit create label 10",
                "toolkit create picture 100",
                "engine FMOD_System_Create(out)",
                "engine FMOD_System_Init(5, 1, 0, null)",
                "toolkit startTimer",
                "engine FMOD_System_CreateStream(5, null, 0, null, out)",
                "engine FMOD_System_PlaySound(5, 0, 21, 0, out)",
                "engine FMOD_Channel_SetVolume(31, 0.5)",
                "engine FMOD_Sound_Release(21)",
                "engine FMOD_System_Close(5)",
                "engine FMOD_System_Release(5)",
                "toolkit freeImage",
                "toolkit destroyMainWindow",
            }));
  EXPECT_EQ(world().timerId, 0);
  EXPECT_EQ(world().timerPeriodMs, 35);
}

TEST_F(PlayerLifecycleTest, BuildsTheWindowAndEveryControl) {
  fake_toolkit::World seen;
  world().duringWait = [&seen] { seen = world(); };
  zvonlet::runPlayer();

  EXPECT_EQ(seen.windowCaption, "Zvonlet");
  EXPECT_EQ(seen.windowPlacement.x, 50);
  EXPECT_EQ(seen.windowPlacement.y, 50);
  EXPECT_EQ(seen.windowPlacement.width, 400);
  EXPECT_EQ(seen.windowPlacement.height, 150);

  struct Expected {
    int id;
    const char* kind;
    toolkit::Rect rect;
    const char* text;  // Windows-1251
  };
  const Expected expected[] = {
      {2, "button", {10, 95, 60, 20}, "\xCE\xF2\xEA\xF0\xFB\xF2\xFC"},
      {3, "button", {80, 95, 60, 20}, "\xD1\xF2\xEE\xEF"},
      {1, "button", {150, 95, 60, 20}, "\xC8\xE3\xF0\xE0\xF2\xFC"},
      {4, "button", {220, 95, 60, 20}, "\xCF\xE0\xF3\xE7\xE0"},
      {7, "button", {290, 95, 60, 20}, "\xD0\xE0\xE4\xE8\xEE"},
      {11, "button", {270, 120, 30, 20}, "+"},
      {12, "button", {230, 120, 30, 20}, "-"},
      {5, "slider", {5, 120, 220, 20}, ""},
      {6, "label", {10, 70, 305, 20}, ""},
      {9, "label", {320, 70, 70, 20}, ""},
      {10, "label", {320, 124, 70, 20}, "50"},
      {100, "picture", {5, 5, 389, 55}, ""},
  };
  ASSERT_EQ(seen.controls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const fake_toolkit::Control& control = seen.controls[i];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(control.id, expected[i].id);
    EXPECT_EQ(control.kind, expected[i].kind);
    EXPECT_EQ(control.rect.x, expected[i].rect.x);
    EXPECT_EQ(control.rect.y, expected[i].rect.y);
    EXPECT_EQ(control.rect.width, expected[i].rect.width);
    EXPECT_EQ(control.rect.height, expected[i].rect.height);
    EXPECT_EQ(control.text, expected[i].text);
  }
  const fake_toolkit::Control& slider = seen.controls[7];
  EXPECT_EQ(slider.minimum, 0);
  EXPECT_EQ(slider.maximum, 100);
  EXPECT_EQ(slider.position, 50);
}

TEST_F(PlayerLifecycleTest, PollsTheEngineAfterEveryEventIncludingTheCloseRequest) {
  script().channels = {31};
  world().events = {otherEvent(), controlEvent(999), controlEvent(zvonlet::PlayButton), otherEvent()};
  zvonlet::runPlayer();

  std::vector<std::string> afterWaits;
  const auto& journal = world().journal;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i] != "toolkit waitEvent") continue;
    ASSERT_LT(i + 2, journal.size());
    afterWaits.push_back(journal[i + 1] + " " + journal[i + 2]);
  }
  const std::string beforePlay =
      "engine FMOD_Channel_GetSpectrum(0, out, 512, 0, 0) engine FMOD_Channel_GetPosition(0, out, 1)";
  const std::string afterPlay =
      "engine FMOD_Channel_GetSpectrum(31, out, 512, 0, 0) engine FMOD_Channel_GetPosition(31, out, 1)";
  EXPECT_EQ(afterWaits, (std::vector<std::string>{beforePlay, beforePlay, beforePlay, afterPlay, afterPlay}));
}

TEST_F(PlayerLifecycleTest, PolledValuesReachTheDisplayAndStayWhenTheEngineWritesNothing) {
  script().spectrum.assign(512, 0.02f);  // 16 pixels high
  script().position = 1234;
  world().events = {otherEvent(), otherEvent()};
  std::vector<std::string> positionsShown;
  std::vector<int> barHeightsShown;
  world().duringWait = [&] {
    world().timer();
    positionsShown.push_back(fake_toolkit::control(zvonlet::PositionLabel)->text);
    const fake_toolkit::Image& image = world().images.begin()->second;
    int height = 0;
    while (height < 55 && image.at(0, 54 - height) == zvonlet::kBarColor) ++height;
    barHeightsShown.push_back(height);
    if (positionsShown.size() == 2) fake_engine::script() = {};  // the engine stops writing
  };
  zvonlet::runPlayer();
  EXPECT_EQ(positionsShown, (std::vector<std::string>{"0", "1234", "1234"}));
  EXPECT_EQ(barHeightsShown, (std::vector<int>{0, 16, 16}));
}

TEST_F(PlayerLifecycleTest, DispatchesControlEventsByIdentifier) {
  struct Case {
    int id;
    std::string firstCall;  // the handler's first engine call; empty: it makes none
  };
  const std::string station = "http://" ZVONLET_STATION_HOST ":8000/";
  const std::string kPollAfterClose = "FMOD_Channel_GetSpectrum(0, out, 512, 0, 0)";
  const Case cases[] = {
      {1, "FMOD_System_CreateStream(0, null, 0, null, out)"},
      {2, ""},
      {3, "FMOD_Channel_Stop(0)"},
      {4, "FMOD_Channel_SetPaused(0, 1)"},
      {5, "FMOD_Channel_SetVolume(0, 0.5)"},
      {7, "FMOD_System_CreateStream(0, \"" + station + "\", 0, null, out)"},
      {11, "FMOD_Channel_GetVolume(0, out)"},
      {12, "FMOD_Channel_GetVolume(0, out)"},
      {6, ""}, {8, ""}, {9, ""}, {10, ""}, {100, ""}, {0, ""}, {13, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fake_toolkit::reset();
    fake_engine::reset();
    world().events = {controlEvent(c.id)};
    zvonlet::runPlayer();
    // System_Create, System_Init, then a poll (2 calls) for the control event; then the handler,
    // or, when it makes no call, the poll after the close request.
    const auto& made = calls();
    ASSERT_GT(made.size(), 4u);
    EXPECT_EQ(made[4], c.firstCall.empty() ? kPollAfterClose : c.firstCall);
    EXPECT_EQ(world().dialogsShown.size(), c.id == 2 ? 1u : 0u);
  }
}

TEST_F(PlayerLifecycleTest, AWindowThatCannotOpenEndsAtOnceWithCodeZero) {
  world().windowOpens = false;
  world().events = {controlEvent(zvonlet::PlayButton)};
  EXPECT_EQ(zvonlet::runPlayer(), 0);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(world().controls.empty());
  EXPECT_EQ(std::count(world().journal.begin(), world().journal.end(), "toolkit waitEvent"), 0);
  EXPECT_EQ(world().journal.back(), "toolkit destroyMainWindow");
}

}  // namespace
