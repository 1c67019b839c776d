// The five command buttons: Open, Play, Stop, Pause and Station.
#pragma once

#include "player_state.h"

namespace zvonlet {

void open(PlayerState& state);
void play(PlayerState& state);
void stop(PlayerState& state);
void pause(PlayerState& state);
void playStation(PlayerState& state);

// Shows tag headIndex, eight spaces and tag tailIndex of the current sound in TitleLabel.
void showTagTitle(PlayerState& state, int32_t tailIndex, int32_t headIndex);

}  // namespace zvonlet
