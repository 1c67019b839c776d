// The 130-bar spectrum and the position readout, brought up to date on every display tick: only
// what changed is drawn, only the part of the picture that changed is copied to the window, and
// the label is set only when its text changes.
#pragma once

#include "player_state.h"

namespace zvonlet {

// The spectrum picture in the display's pixels at a DPI: bars and gaps whole pixels wide, so every
// bar is as sharp as at 96 DPI (2 px bars 3 px apart), and the 130 bars no wider than the window's
// scaled width allows.
struct SpectrumGeometry {
  int barWidth;
  int barPitch;  // from one bar's left edge to the next one's
  int height;
  int width;
};
SpectrumGeometry spectrumGeometry(int dpi);

// The display's one image at a DPI: bar columns black until the first tick, gaps in the window's
// colour.
toolkit::Image createSpectrumImage(int dpi);

// The display timer's callback. Reads spectrum and positionMs and keeps what it shows in
// shownBarHeights and shownPositionMs; makes no engine call.
void drawSpectrum(PlayerState& state);

// The window now has another DPI: the spectrum picture is made again for it and drawn at once.
void displayDpiChanged(PlayerState& state);

}  // namespace zvonlet
