/*
 * Lays out the whole window in one call, at fixed positions inside the 400 by 150 client area: the
 * rightmost labels end at 320 + 70 = 390. Each control is created under the identifier that its
 * events later report.
 */
#include "controls.h"

namespace zvonlet {
namespace {
// Windows-1251 captions.
constexpr const char* kOpenCaption = "\xCE\xF2\xEA\xF0\xFB\xF2\xFC";   // "Открыть"
constexpr const char* kStopCaption = "\xD1\xF2\xEE\xEF";               // "Стоп"
constexpr const char* kPlayCaption = "\xC8\xE3\xF0\xE0\xF2\xFC";       // "Играть"
constexpr const char* kPauseCaption = "\xCF\xE0\xF3\xE7\xE0";          // "Пауза"
constexpr const char* kStationCaption = "\xD0\xE0\xE4\xE8\xEE";        // "Радио"
}  // namespace

void createControls(toolkit::Image spectrumImage) {
  toolkit::createPushButton(OpenButton, {10, 95, 60, 20}, kOpenCaption);
  toolkit::createPushButton(StopButton, {80, 95, 60, 20}, kStopCaption);
  toolkit::createPushButton(PlayButton, {150, 95, 60, 20}, kPlayCaption);
  toolkit::createPushButton(PauseButton, {220, 95, 60, 20}, kPauseCaption);
  toolkit::createPushButton(StationButton, {290, 95, 60, 20}, kStationCaption);
  toolkit::createPushButton(VolumeUpButton, {270, 120, 30, 20}, "+");
  toolkit::createPushButton(VolumeDownButton, {230, 120, 30, 20}, "-");
  toolkit::createSlider(VolumeSlider, {5, 120, 220, 20}, 0, 100);
  // Every new stream takes its volume from this position, so the first one starts at 50 / 100 =
  // 0.5. VolumeLabel's starting text has to agree with it.
  toolkit::setSliderPosition(VolumeSlider, 50);
  toolkit::createLabel(TitleLabel, {10, 70, 305, 20}, "");
  toolkit::createLabel(PositionLabel, {320, 70, 70, 20}, "");
  toolkit::createLabel(VolumeLabel, {320, 124, 70, 20}, "50");
  // The display later draws into this same image.
  toolkit::createPictureCell(SpectrumCell, kSpectrumX, kSpectrumY, spectrumImage);
}

}  // namespace zvonlet
