// The volume slider and the "+" and "-" steps.
#pragma once

#include "player_state.h"

namespace zvonlet {

void sliderMoved(PlayerState& state);
void volumeUp(PlayerState& state);
void volumeDown(PlayerState& state);

}  // namespace zvonlet
