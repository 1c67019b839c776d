#include "volume_control.h"

#include <string>

#include "controls.h"
#include "rounding.h"

namespace zvonlet {
namespace {

constexpr float kSmallStep = 0.02f;
constexpr float kLargeStep = 0.08f;

int32_t percentOf(float volume) { return roundToNearestEven(static_cast<double>(volume) * 100.0); }

// The shared first steps of "+" and "-": read the volume back and show it as it is now.
// Returns the volume read and its whole part, rounded.
float showCurrentVolume(PlayerState& state, int32_t& wholePart) {
  engine::getVolume(state.channel, &state.channelVolume);
  float volume = state.channelVolume;
  toolkit::setLabelText(VolumeLabel, std::to_string(percentOf(volume)));
  toolkit::setSliderPosition(VolumeSlider, percentOf(volume));
  wholePart = roundToNearestEven(volume);
  return volume;
}

// Steps are summed exactly and compared before the sum is rounded to a 32-bit float.
void setSteppedVolume(PlayerState& state, double volume) {
  engine::setVolume(state.channel, static_cast<float>(volume));
}

}  // namespace

void sliderMoved(PlayerState& state) {
  state.sliderVolume = static_cast<float>(toolkit::sliderPosition(VolumeSlider) / 100.0);
  engine::setVolume(state.channel, state.sliderVolume);
  engine::getVolume(state.channel, &state.channelVolume);
  toolkit::setLabelText(VolumeLabel, std::to_string(percentOf(state.channelVolume)));
}

void volumeUp(PlayerState& state) {
  int32_t wholePart = 0;
  double volume = showCurrentVolume(state, wholePart);
  if (wholePart == 0) {
    setSteppedVolume(state, volume + kSmallStep);
  } else if (wholePart == 1) {
    double raised = volume + kLargeStep;
    setSteppedVolume(state, raised > 1.0 ? 1.0 : raised);
  }
}

void volumeDown(PlayerState& state) {
  int32_t wholePart = 0;
  double volume = showCurrentVolume(state, wholePart);
  if (wholePart == 0) {
    double lowered = volume - kSmallStep;
    setSteppedVolume(state, lowered < 0.0 ? 0.0 : lowered);
  } else if (wholePart == 1) {
    setSteppedVolume(state, volume - kLargeStep);
  }
}

}  // namespace zvonlet
