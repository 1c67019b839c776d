// The five command buttons: Open, Play, Stop, Pause and Station.
#pragma once

#include "player_state.h"

namespace zvonlet {

void open(PlayerState& state);
void play(PlayerState& state);
void stop(PlayerState& state);
void pause(PlayerState& state);
void playStation(PlayerState& state);

// A file dropped on the window: stored as Open stores the dialog's choice, then played as Play
// plays it.
void playDroppedFile(PlayerState& state, const std::string& fileName);
// A media key: Play/Pause toggles the pause as Pause does, or plays the stored name as Play does
// while nothing has played yet; Play resumes or starts, Pause pauses, Stop stops as Stop does.
void mediaCommand(PlayerState& state, toolkit::MediaCommand command);

// Shows tag headIndex, eight spaces and tag tailIndex of the current sound in TitleLabel.
void showTagTitle(PlayerState& state, int32_t tailIndex, int32_t headIndex);

}  // namespace zvonlet
