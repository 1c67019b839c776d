// Every variable of the player, in one record that lives from start to exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "toolkit.h"

namespace zvonlet {

struct PlayerState {
  // Engine handles; 0 is none.
  uint32_t system = 0;
  uint32_t sound = 0;
  uint32_t channel = 0;

  std::optional<std::string> fileName;    // null until the first Open
  std::optional<std::string> stationUrl;  // null until the first Station
  int paused = 0;

  float sliderVolume = 0.0f;
  float channelVolume = 0.0f;

  // The engine writes it unsigned; the display shows it signed.
  uint32_t positionMs = 0;
  // The engine fills the first 512 values; the display shows the first 130.
  std::vector<float> spectrum;

  int32_t tagCount = 0;
  engine::EngineTag tagRecord{};
  std::string titleHead;
  std::string titleTail;

  toolkit::Image spectrumImage = 0;
};

}  // namespace zvonlet
