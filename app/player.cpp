#include "player.h"

#include "controls.h"
#include "playback_commands.h"
#include "spectrum_display.h"
#include "volume_control.h"

namespace zvonlet {
namespace {

constexpr int kSpectrumValues = 512;
constexpr int kMillisecondsUnit = 1;

void startEngine(PlayerState& state) {
  engine::LoadEngine();
  engine::callEngine("FMOD_System_Create", &state.system);
  engine::callEngine("FMOD_System_Init", state.system, 1, 0, nullptr);
}

void runEventLoop(PlayerState& state) {
  for (;;) {
    toolkit::Event event = toolkit::waitEvent();
    pollEngine(state);
    if (event.kind == toolkit::EventKind::Control) dispatchControlEvent(state, event.controlId);
    if (event.kind == toolkit::EventKind::CloseRequest) return;
  }
}

void shutDown(PlayerState& state) {
  engine::callEngine("FMOD_Sound_Release", state.sound);
  engine::callEngine("FMOD_System_Close", state.system);
  engine::callEngine("FMOD_System_Release", state.system);
  engine::UnloadEngine();
  toolkit::freeImage(state.spectrumImage);
  toolkit::destroyMainWindow();
}

}  // namespace

void pollEngine(PlayerState& state) {
  engine::callEngine("FMOD_Channel_GetSpectrum", state.channel, state.spectrum.data(), kSpectrumValues, 0, 0);
  engine::callEngine("FMOD_Channel_GetPosition", state.channel, &state.positionMs, kMillisecondsUnit);
}

void dispatchControlEvent(PlayerState& state, int controlId) {
  switch (controlId) {
    case PlayButton: play(state); break;
    case OpenButton: open(state); break;
    case StopButton: stop(state); break;
    case PauseButton: pause(state); break;
    case VolumeSlider: sliderMoved(state); break;
    case StationButton: playStation(state); break;
    case VolumeUpButton: volumeUp(state); break;
    case VolumeDownButton: volumeDown(state); break;
    default: break;
  }
}

int runPlayer() {
  PlayerState state;
  toolkit::setUp();
  state.spectrum.assign(kSpectrumValues + 1, 0.0f);
  state.spectrumImage = createSpectrumImage();
  if (toolkit::openMainWindow(kWindowCaption, kMainWindowX, kMainWindowY, kClientWidth, kClientHeight)) {
    createControls(state.spectrumImage);
    startEngine(state);
    toolkit::startTimer(kDisplayTimerId, kDisplayPeriodMs, [&state] { drawSpectrum(state); });
    runEventLoop(state);
  }
  shutDown(state);
  return 0;
}

}  // namespace zvonlet
