// The window, its controls and the display geometry.
#pragma once

#include "toolkit.h"

namespace zvonlet {

// Control identifiers, reported with every control event.
enum ControlId : int {
  PlayButton = 1,
  OpenButton = 2,
  StopButton = 3,
  PauseButton = 4,
  VolumeSlider = 5,
  TitleLabel = 6,
  StationButton = 7,
  PositionLabel = 9,
  VolumeLabel = 10,
  VolumeUpButton = 11,
  VolumeDownButton = 12,
  SpectrumCell = 100,
};

constexpr int kMainWindowX = 50;
constexpr int kMainWindowY = 50;
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 150;

// Captions are Windows-1251.
constexpr const char* kWindowCaption = "Zvonlet";

// 130 bars, each 2 pixels wide and 55 high, 3 pixels apart, in one picture at 5,5 (at 96 DPI;
// spectrumGeometry gives them at another).
constexpr int kBarCount = 130;
constexpr int kBarWidth = 2;
constexpr int kBarPitch = 3;
constexpr int kBarHeight = 55;
constexpr int kSpectrumX = 5;
constexpr int kSpectrumY = 5;
constexpr toolkit::Color kBarColor{2, 128, 253};
constexpr toolkit::Color kBarBackground{240, 240, 240};

constexpr int kDisplayTimerId = 0;
constexpr int kDisplayPeriodMs = 35;

// Creates the window's controls in their creation (and so Tab) order.
void createControls(toolkit::Image spectrumImage);

}  // namespace zvonlet
