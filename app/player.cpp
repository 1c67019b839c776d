/*
 * Runs the player around one event loop. Each round waits for a toolkit event, copies the engine's
 * spectrum and position into PlayerState, then passes the event to its handler. A timer callback
 * draws from those stored values, so the loop and the display meet only in the state record.
 */
#include "player.h"

#include "controls.h"
#include "playback_commands.h"
#include "player_state.h"
#include "spectrum_display.h"
#include "volume_control.h"

namespace zvonlet {
namespace {

void startEngine(PlayerState& state) {
  // The library has to be loaded before the first engine call, and the system must exist before it
  // is initialised.
  engine::LoadEngine();
  engine::createSystem(&state.system);
  engine::initSystem(state.system);
}

// One loop round's work after the wait: poll the engine, then hand a control event to its handler.
void pollEngine(PlayerState& state) {
  engine::getSpectrum(state.channel, state.spectrum.data());
  engine::getPositionMs(state.channel, &state.positionMs);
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
    // Labels and the spectrum cell have identifiers too, but no action.
    default: break;
  }
}

// Returns false on the close request.
bool handleEvent(PlayerState& state, const toolkit::Event& event) {
  switch (event.kind) {
    case toolkit::EventKind::Control: dispatchControlEvent(state, event.controlId); break;
    case toolkit::EventKind::FileDropped: playDroppedFile(state, event.fileName); break;
    case toolkit::EventKind::MediaCommand: mediaCommand(state, event.media); break;
    case toolkit::EventKind::DpiChanged: displayDpiChanged(state); break;
    case toolkit::EventKind::CloseRequest: return false;
    case toolkit::EventKind::Other: break;
  }
  return true;
}

void runEventLoop(PlayerState& state) {
  for (;;) {
    toolkit::Event event = toolkit::waitEvent();
    // Polled before the event is handled, so a handler that redraws, as the DPI change does, shows
    // this round's values.
    pollEngine(state);
    if (!handleEvent(state, event)) return;
  }
}

void shutDown(PlayerState& state) {
  // The sound goes before the system it belongs to, and the library is unloaded only after the
  // last engine call.
  engine::releaseSound(state.sound);
  engine::closeSystem(state.system);
  engine::releaseSystem(state.system);
  engine::UnloadEngine();
  toolkit::freeImage(state.spectrumImage);
  toolkit::destroyMainWindow();
}

}  // namespace

int runPlayer() {
  PlayerState state;
  toolkit::setUp();
  // Must be sized before the first tick, because drawSpectrum indexes the first 130 values without
  // checking.
  state.spectrum.assign(kSpectrumBufferSize, 0.0f);
  state.spectrumDpi = toolkit::windowDpi();
  state.spectrumImage = createSpectrumImage(state.spectrumDpi);
  if (toolkit::openMainWindow(kWindowCaption, kMainWindowX, kMainWindowY, kClientWidth, kClientHeight)) {
    createControls(state.spectrumImage);
    startEngine(state);
    // The callback holds a reference to the local state, so it must not run after this function
    // returns.
    toolkit::startTimer(kDisplayTimerId, kDisplayPeriodMs, [&state] { drawSpectrum(state); });
    runEventLoop(state);
  }
  shutDown(state);
  return 0;
}

}  // namespace zvonlet
