/*
 * Checks the volume buttons and the slider handler against a scripted engine. script().volume is
 * what the engine reports when asked, and volumesSet() records what the player passes back. The
 * tests compare those values with the label, the slider position and the order of engine calls,
 * and the last one follows a step into the next play.
 */
#include <cmath>
#include <optional>

#include "playback_commands.h"
#include "player_fixture.h"
#include "volume_control.h"

namespace {

class VolumeControlTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // This number is what appears as the first argument in the expected engine calls.
    state.channel = 31;
  }
  int slider() { return fake_toolkit::control(zvonlet::VolumeSlider)->position; }
};

enum class Button { Up, Down };

TEST_F(VolumeControlTest, StepsShowTheVolumeReadBackAndSetTheSteppedOne) {
  const struct {
    float readBack;
    Button button;
    const char* label;
    int slider;
    std::optional<float> passed;  // none: no SetVolume call
  } cases[] = {
      {0.0f, Button::Up, "0", 0, 0.02f},
      {0.5f, Button::Up, "50", 50, 0.52f},
      {0.96f, Button::Up, "96", 96, 1.0f},
      {1.0f, Button::Up, "100", 100, 1.0f},
      {0.125f, Button::Up, "12", 12, static_cast<float>(0.125 + static_cast<double>(0.02f))},
      {1.49f, Button::Up, "149", 149, 1.0f},
      {1.5f, Button::Up, "150", 150, std::nullopt},
      {-0.6f, Button::Up, "-60", -60, std::nullopt},
      {0.5f, Button::Down, "50", 50, 0.48f},
      {0.52f, Button::Down, "52", 52, 0.44f},
      {0.01f, Button::Down, "1", 1, 0.0f},
      {0.0f, Button::Down, "0", 0, 0.0f},
      {-0.5f, Button::Down, "-50", -50, 0.0f},
      {1.0f, Button::Down, "100", 100, 0.92f},
      {1.5f, Button::Down, "150", 150, std::nullopt},
      {-0.6f, Button::Down, "-60", -60, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.readBack) + (c.button == Button::Up ? " +" : " -"));
    // Clears the recorded calls, so the first call and the counts below belong to this case alone.
    fake_engine::reset();
    script().volume = c.readBack;
    c.button == Button::Up ? zvonlet::volumeUp(state) : zvonlet::volumeDown(state);
    EXPECT_EQ(text(zvonlet::VolumeLabel), c.label);
    EXPECT_EQ(slider(), c.slider);
    EXPECT_EQ(calls().front(), "FMOD_Channel_GetVolume(31, out)");
    if (c.passed) {
      ASSERT_EQ(fake_engine::volumesSet().size(), 1u);
      EXPECT_EQ(fake_engine::volumesSet()[0], *c.passed);  // bit-exact
      // Negative zero compares equal to zero, so the sign needs its own check.
      EXPECT_FALSE(std::signbit(fake_engine::volumesSet()[0]));
    } else {
      EXPECT_EQ(calls().size(), 1u);
    }
  }
}

TEST_F(VolumeControlTest, RepeatedUpStepsBy002WhileTheVolumeRoundsToZeroThenBy008UpToFull) {
  script().volume = 0.0f;
  std::vector<float> passed;
  for (int press = 0; press < 40; ++press) {
    zvonlet::volumeUp(state);
    passed.push_back(fake_engine::volumesSet().back());
    script().volume = passed.back();  // the engine reports what it was given
  }
  // 25 small steps accumulate to just above 0.5 in 32-bit floats; 7 large steps; then full.
  EXPECT_EQ(passed[0], 0.02f);
  // The sum landing just above 0.5 matters: exactly 0.5 would still round to 0 and give one more
  // small step.
  EXPECT_EQ(passed[24], std::nextafter(0.5f, 1.0f));
  EXPECT_EQ(passed[25], static_cast<float>(static_cast<double>(passed[24]) + static_cast<double>(0.08f)));
  EXPECT_LT(passed[30], 1.0f);
  for (int press = 31; press < 40; ++press) EXPECT_EQ(passed[press], 1.0f);
  // Stops before press 31, whose step from about 0.98 is cut short at 1.0.
  for (int press = 1; press < 31; ++press) {
    double step = static_cast<double>(passed[press]) - passed[press - 1];
    EXPECT_NEAR(step, press < 25 ? 0.02 : 0.08, 1e-6) << press;
  }
  // The label and slider lag one press behind the volume.
  EXPECT_EQ(text(zvonlet::VolumeLabel), "100");
}

// No volume is scripted, so the step has to start from zero rather than from an unset value.
TEST_F(VolumeControlTest, AStepBeforeAnythingPlayedShowsZeroWhenTheEngineWritesNothing) {
  zvonlet::volumeUp(state);
  EXPECT_EQ(text(zvonlet::VolumeLabel), "0");
  EXPECT_EQ(slider(), 0);
  EXPECT_EQ(fake_engine::volumesSet(), std::vector<float>{0.02f});
}

// The slider's value is set before the engine is asked, and the label shows the answer, 25, not
// the slider's 30. The two volumes are kept in separate fields of state.
TEST_F(VolumeControlTest, ASliderMoveSetsThePositionAndShowsWhatTheEngineReadsBack) {
  fake_toolkit::control(zvonlet::VolumeSlider)->position = 30;
  script().volume = 0.25f;
  zvonlet::sliderMoved(state);
  EXPECT_EQ(calls(), (std::vector<std::string>{"FMOD_Channel_SetVolume(31, 0.300000012)", "FMOD_Channel_GetVolume(31, out)"}));
  EXPECT_EQ(fake_engine::volumesSet(), std::vector<float>{static_cast<float>(30 / 100.0)});
  EXPECT_EQ(state.sliderVolume, 0.3f);
  EXPECT_EQ(state.channelVolume, 0.25f);
  EXPECT_EQ(text(zvonlet::VolumeLabel), "25");
}

// The step passes 0.52 to the engine but leaves the slider at 50, the volume read back, so play
// passes 0.5.
TEST_F(VolumeControlTest, AStepDoesNotMoveTheSliderSoTheNextPlayStartsAtTheSliderVolume) {
  script().volume = 0.5f;
  script().channels = {32};
  zvonlet::volumeUp(state);
  zvonlet::play(state);
  EXPECT_EQ(fake_engine::volumesSet(), (std::vector<float>{0.52f, 0.5f}));
}

}  // namespace
