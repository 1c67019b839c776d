#include "volume_control.h"

#include <algorithm>
#include <string>

#include "controls.h"
#include "rounding.h"

namespace zvonlet {
namespace {

constexpr float kSmallStep = 0.02f;
constexpr float kLargeStep = 0.08f;

// The step "+" and "-" take is picked by the volume rounded to a whole number (ties to even): the
// small one while it rounds to 0 (up to one half), the large one while it rounds to 1 (up to 1.5),
// none beyond either.
enum class StepSize { Small, Large, None };

StepSize stepSizeFor(double volume) {
  switch (roundToNearestEven(volume)) {
    case 0: return StepSize::Small;
    case 1: return StepSize::Large;
    default: return StepSize::None;
  }
}

int32_t percentOf(float volume) { return roundToNearestEven(static_cast<double>(volume) * 100.0); }

void showVolumeLabel(float volume) { toolkit::setLabelText(VolumeLabel, std::to_string(percentOf(volume))); }

// The shared first steps of "+" and "-": read the volume back and show it as it is now.
float showCurrentVolume(PlayerState& state) {
  engine::getVolume(state.channel, &state.channelVolume);
  float volume = state.channelVolume;
  showVolumeLabel(volume);
  toolkit::setSliderPosition(VolumeSlider, percentOf(volume));
  return volume;
}

// Steps are summed exactly and compared before the sum is rounded to a 32-bit float.
void setSteppedVolume(PlayerState& state, double volume) {
  engine::setVolume(state.channel, static_cast<float>(volume));
}

}  // namespace

void applySliderVolume(PlayerState& state) {
  state.sliderVolume = static_cast<float>(toolkit::sliderPosition(VolumeSlider) / 100.0);
  engine::setVolume(state.channel, state.sliderVolume);
}

void sliderMoved(PlayerState& state) {
  applySliderVolume(state);
  engine::getVolume(state.channel, &state.channelVolume);
  showVolumeLabel(state.channelVolume);
}

void volumeUp(PlayerState& state) {
  double volume = showCurrentVolume(state);
  switch (stepSizeFor(volume)) {
    case StepSize::Small: setSteppedVolume(state, volume + kSmallStep); break;
    case StepSize::Large: setSteppedVolume(state, std::min(volume + kLargeStep, 1.0)); break;
    case StepSize::None: break;
  }
}

void volumeDown(PlayerState& state) {
  double volume = showCurrentVolume(state);
  switch (stepSizeFor(volume)) {
    case StepSize::Small: setSteppedVolume(state, std::max(volume - kSmallStep, 0.0)); break;
    case StepSize::Large: setSteppedVolume(state, volume - kLargeStep); break;
    case StepSize::None: break;
  }
}

}  // namespace zvonlet
