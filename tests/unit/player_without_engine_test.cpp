// The player with no engine library beside it: the window works and every command does its own
// part.
#include <gtest/gtest.h>

#include "controls.h"
#include "fake_toolkit.h"
#include "player.h"

namespace {

using fake_toolkit::controlEvent;
using fake_toolkit::world;

TEST(PlayerWithoutEngine, EveryCommandDoesItsOwnPartAndTheExitCodeIsZero) {
  fake_toolkit::reset();
  world().dialogResult = "C:\\a.mp3";
  world().events = {controlEvent(zvonlet::OpenButton),     controlEvent(zvonlet::PlayButton),
                    controlEvent(zvonlet::PauseButton),    controlEvent(zvonlet::StationButton),
                    controlEvent(zvonlet::VolumeUpButton), controlEvent(zvonlet::StopButton)};
  std::vector<std::string> titles;
  std::vector<std::string> volumes;
  std::vector<int> sliderPositions;
  world().duringWait = [&] {
    if (world().timer) world().timer();
    if (fake_toolkit::Control* title = fake_toolkit::control(zvonlet::TitleLabel)) {
      titles.push_back(title->text);
      volumes.push_back(fake_toolkit::control(zvonlet::VolumeLabel)->text);
      sliderPositions.push_back(fake_toolkit::control(zvonlet::VolumeSlider)->position);
    }
  };

  EXPECT_EQ(zvonlet::runPlayer(), 0);

  ASSERT_EQ(world().dialogsShown.size(), 1u);
  // Before each wait: after Open, Play (a file was chosen: the eight spaces), Pause, Station, "+".
  EXPECT_EQ(titles, (std::vector<std::string>{"", "", "        ", "        ", "        ", "        ", "        "}));
  EXPECT_EQ(volumes, (std::vector<std::string>{"50", "50", "50", "50", "50", "0", "0"}));
  EXPECT_EQ(sliderPositions, (std::vector<int>{50, 50, 50, 50, 50, 0, 0}));
}

}  // namespace
