#include "playback_commands.h"

#include <cstring>

#include "controls.h"
#include "volume_control.h"

#ifndef ZVONLET_STATION_HOST
#error "ZVONLET_STATION_HOST must name the preset station's host"
#endif

namespace zvonlet {
namespace {

constexpr const char* kStationUrl = "http://" ZVONLET_STATION_HOST ":8000/";

// The title's two tags by the index the engine gives them: head, eight spaces, tail.
constexpr int32_t kFileTitleHeadTag = 1;     // the artist
constexpr int32_t kFileTitleTailTag = 0;     // the song's title
constexpr int32_t kStationTitleHeadTag = 2;  // the station's name
constexpr int32_t kStationTitleTailTag = 3;  // its genre

const char* nameOrNull(const std::optional<std::string>& name) {
  return name ? name->c_str() : nullptr;
}

std::string textOfTag(const engine::EngineTag& tag) {
  auto length = static_cast<int32_t>(tag.dataLength);
  if (tag.data == nullptr || length <= 0) return {};
  const char* bytes = static_cast<const char*>(tag.data);
  const void* zero = std::memchr(bytes, 0, static_cast<std::size_t>(length));
  return std::string(bytes, zero ? static_cast<const char*>(zero) : bytes + length);
}

// Cleared before every read, so a tag the engine does not deliver reads as empty.
void readTag(PlayerState& state, int32_t index) {
  state.tagRecord = {};
  engine::getTag(state.sound, index, &state.tagRecord);
}

// Starts sound on channel 0 at the slider's volume. A new stream replaces the one it follows:
// once the new one has taken over, the old one is released instead of left running.
void startStream(PlayerState& state, const char* name) {
  engine::Handle replacedSound = state.sound;
  engine::createStream(state.system, name, &state.sound);
  engine::playSound(state.system, state.sound, &state.channel);
  applySliderVolume(state);
  if (replacedSound != 0 && state.sound != 0 && state.sound != replacedSound) {
    engine::releaseSound(replacedSound);
  }
}

}  // namespace

void open(PlayerState& state) {
  std::string suggestion = toolkit::clipboardText();
  // A suggestion that would not fit the dialog's buffer is dropped.
  if (suggestion.size() >= toolkit::kFileNameBufferSize) suggestion.clear();
  state.fileName = toolkit::chooseFileToOpen({"Choose a soundfile", suggestion, "*.*", "*.*"});
}

void play(PlayerState& state) {
  startStream(state, nameOrNull(state.fileName));
  if (state.fileName && !state.fileName->empty()) showTagTitle(state, kFileTitleTailTag, kFileTitleHeadTag);
}

void stop(PlayerState& state) { engine::stopChannel(state.channel); }

void pause(PlayerState& state) {
  state.paused ^= 1;
  engine::setPaused(state.channel, state.paused == 1);
}

void playStation(PlayerState& state) {
  state.stationUrl = kStationUrl;
  startStream(state, state.stationUrl->c_str());
  showTagTitle(state, kStationTitleTailTag, kStationTitleHeadTag);
}

void playDroppedFile(PlayerState& state, const std::string& fileName) {
  // A name that would not fit the dialog's buffer is what the dialog gives for such a choice.
  state.fileName = fileName.size() < toolkit::kFileNameBufferSize ? fileName : std::string();
  play(state);
}

void mediaCommand(PlayerState& state, toolkit::MediaCommand command) {
  // Until a Play or a Station has started a channel there is nothing to pause or resume.
  const bool nothingPlayed = state.channel == 0;
  switch (command) {
    case toolkit::MediaCommand::PlayPause:
      if (nothingPlayed) play(state);
      else pause(state);
      break;
    case toolkit::MediaCommand::Play:
      if (nothingPlayed) play(state);
      else if (state.paused == 1) pause(state);
      break;
    case toolkit::MediaCommand::Pause:
      if (!nothingPlayed && state.paused == 0) pause(state);
      break;
    case toolkit::MediaCommand::Stop: stop(state); break;
  }
}

void showTagTitle(PlayerState& state, int32_t tailIndex, int32_t headIndex) {
  engine::getTagCount(state.sound, &state.tagCount);
  // Every tag is read once and dropped: the engine clears a tag's updated mark when it is read, so
  // from here on a tag marked updated is one that changed after the title was shown (a station's
  // next StreamTitle, say).
  for (int32_t i = 0; i < state.tagCount; ++i) readTag(state, i);
  readTag(state, tailIndex);
  state.titleTail = textOfTag(state.tagRecord);
  readTag(state, headIndex);
  state.titleHead = textOfTag(state.tagRecord);
  toolkit::setLabelText(TitleLabel, state.titleHead + "        " + state.titleTail);
}

}  // namespace zvonlet
