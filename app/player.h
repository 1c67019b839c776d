// The player's main routine: start-up, the event loop and shutdown.
#pragma once

namespace zvonlet {

// Runs the player until its window is closed; returns the process exit code.
int runPlayer();

}  // namespace zvonlet
