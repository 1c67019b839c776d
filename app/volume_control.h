// The volume slider and the "+" and "-" steps.
#pragma once

#include "player_state.h"

namespace zvonlet {

void sliderMoved(PlayerState& state);
void volumeUp(PlayerState& state);
void volumeDown(PlayerState& state);

// Sets the channel to the slider's volume, as every new stream starts.
void applySliderVolume(PlayerState& state);

}  // namespace zvonlet
