// Every variable of the player, in one record that lives from start to exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_binding.h"
#include "toolkit.h"

namespace zvonlet {

// One value more than the engine fills; the display shows the first 130.
constexpr std::size_t kSpectrumBufferSize = engine::kSpectrumValueCount + 1;

struct PlayerState {
  engine::Handle system = 0;
  engine::Handle sound = 0;
  engine::Handle channel = 0;

  std::optional<std::string> fileName;    // null until the first Open
  std::optional<std::string> stationUrl;  // null until the first Station
  int paused = 0;

  float sliderVolume = 0.0f;
  float channelVolume = 0.0f;

  // The engine writes it unsigned; the display shows it signed.
  uint32_t positionMs = 0;
  // kSpectrumBufferSize values from start-up on.
  std::vector<float> spectrum;

  int32_t tagCount = 0;
  engine::EngineTag tagRecord{};
  std::string titleHead;
  std::string titleTail;

  toolkit::Image spectrumImage = 0;
  int spectrumDpi = toolkit::kBaseDpi;  // the DPI spectrumImage is drawn for
  // What the display shows now: bar heights in pixels (none before the first tick) and the
  // position label's number, so a tick that would show the same touches neither.
  std::vector<int> shownBarHeights;
  std::optional<int32_t> shownPositionMs;
};

}  // namespace zvonlet
