// The 130-bar spectrum and the position readout, brought up to date on every display tick: only
// what changed is drawn, and the picture and the label are handed to the window only then.
#pragma once

#include "player_state.h"

namespace zvonlet {

// The display's one image: bar columns black until the first tick, gaps in the window's colour.
toolkit::Image createSpectrumImage();

// The display timer's callback. Reads spectrum and positionMs and keeps what it shows in
// shownBarHeights and shownPositionMs; makes no engine call.
void drawSpectrum(PlayerState& state);

}  // namespace zvonlet
