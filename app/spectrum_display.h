// The 130-bar spectrum and the position readout, redrawn on every display tick.
#pragma once

#include "player_state.h"

namespace zvonlet {

// The display's one image: bar columns black until the first tick, gaps in the window's colour.
toolkit::Image createSpectrumImage();

// The display timer's callback. Reads only spectrum and positionMs; makes no engine call.
void drawSpectrum(const PlayerState& state);

}  // namespace zvonlet
