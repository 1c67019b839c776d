// The player's main routine: start-up, the event loop and shutdown.
#pragma once

#include "player_state.h"

namespace zvonlet {

// Runs the player until its window is closed; returns the process exit code.
int runPlayer();

// One loop round's work after the wait: poll the engine, then hand a control event to its handler.
void pollEngine(PlayerState& state);
void dispatchControlEvent(PlayerState& state, int controlId);

}  // namespace zvonlet
