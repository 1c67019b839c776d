/*
 * Checks a Standard MIDI File chunk by chunk and event by event, and works out its length, title
 * and timed words. readMidiFile unwraps a RIFF container if there is one, then runs a TrackReader
 * over each track, collecting tempo changes and texts by tick. Ticks become seconds only after the
 * last track, because a TempoMap needs the tempo changes of them all. A structural error at any
 * point gives an empty result, not a partial one.
 */
#include "midi_file.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "format_signatures.h"
#include "wave_header.h"

namespace audioengine {
namespace {

constexpr uint32_t kDefaultMicrosecondsPerQuarter = 500'000;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaLyric = 0x05;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr std::string_view kKaraokeMark = "@KMIDI KARAOKE FILE";

uint32_t bigEndian32(std::string_view bytes, std::size_t i) {
  return uint32_t{static_cast<uint8_t>(bytes[i])} << 24 | uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(bytes[i + 2])} << 8 | static_cast<uint8_t>(bytes[i + 3]);
}

uint16_t bigEndian16(std::string_view bytes, std::size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1]));
}

// The SMF inside a RIFF RMID file: its "data" chunk.
std::optional<std::string_view> rmidData(std::string_view bytes) {
  std::size_t chunk = 12;
  while (chunk + 8 <= bytes.size()) {
    const uint32_t length = littleEndian32(bytes, chunk + 4);
    if (length > bytes.size() - chunk - 8) return std::nullopt;
    if (bytes.substr(chunk, 4) == "data") return bytes.substr(chunk + 8, length);
    // RIFF pads an odd chunk to an even length: a chunk of 5 bytes moves the position on by 8 + 5
    // + 1 = 14.
    chunk += 8 + std::size_t{length} + (length & 1);
  }
  return std::nullopt;
}

struct TimedText {
  uint64_t tick;
  uint8_t type;
  std::string text;
};

struct Tempo {
  uint64_t tick;
  uint32_t microsecondsPerQuarter;
};

// Reads one track's events; false when one runs past the track or is of no kind SMF knows.
class TrackReader {
 public:
  TrackReader(std::string_view track, std::size_t& events) : track_(track), events_(events) {}

  bool read(std::vector<Tempo>& tempos, std::vector<TimedText>& texts) {
    uint8_t runningStatus = 0;
    while (at_ < track_.size()) {
      uint32_t delta = 0;
      if (!quantity(delta)) return false;
      tick_ += delta;
      // events_ is shared by the readers of a file's tracks, so the bound covers their sum. A
      // delta time with no event after it is refused.
      if (++events_ > kMaxMidiEvents || at_ >= track_.size()) return false;
      uint8_t status = byte(at_);
      // A byte below 0x80 is data: the event reuses the last channel status, and at_ stays put so
      // that the byte is read again as data. After 90 3C 40, the bytes 00 3E 40 are a zero delta
      // and another note-on.
      if (status < 0x80) {
        if (runningStatus == 0) return false;
        status = runningStatus;
      } else {
        ++at_;
      }
      if (status == 0xFF) {
        if (at_ >= track_.size()) return false;
        const uint8_t type = byte(at_++);
        std::string_view data;
        if (!lengthAndData(data)) return false;
        // tick_ already includes this event's delta, so a pause before the end mark counts towards
        // the song's length.
        if (type == kMetaEndOfTrack) break;
        if (type == kMetaTempo && data.size() == 3) {
          // Three bytes make a 24-bit number: 07 A1 20 is 500,000 microseconds, or 120 quarters a
          // minute. A zero is dropped, which leaves the earlier tempo in force.
          const uint32_t tempo = uint32_t{byte(data, 0)} << 16 | uint32_t{byte(data, 1)} << 8 | byte(data, 2);
          if (tempo > 0) tempos.push_back({tick_, tempo});
        } else if (type == kMetaText || type == kMetaTrackName || type == kMetaLyric) {
          texts.push_back({tick_, type, std::string(data)});
        }
      } else if (status == 0xF0 || status == 0xF7) {
        std::string_view data;
        if (!lengthAndData(data)) return false;
        // A system exclusive event cancels running status: the next channel event must bring its
        // own status byte.
        runningStatus = 0;
      } else if (status >= 0xF0) {
        return false;  // real-time and common messages have no place in a file
      } else {
        const std::size_t dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (dataBytes > track_.size() - at_) return false;
        for (std::size_t i = 0; i < dataBytes; ++i) {
          if (byte(at_ + i) >= 0x80) return false;
        }
        at_ += dataBytes;
        runningStatus = status;
      }
    }
    return true;
  }

  uint64_t endTick() const { return tick_; }

 private:
  static uint8_t byte(std::string_view bytes, std::size_t i) { return static_cast<uint8_t>(bytes[i]); }
  uint8_t byte(std::size_t i) const { return byte(track_, i); }

  // A variable-length quantity: at most four bytes of seven bits.
  bool quantity(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= track_.size()) return false;
      const uint8_t b = byte(at_++);
      // Each byte adds seven bits, the highest first, and a clear top bit ends the number: 81 48
      // gives 1 * 128 + 72 = 200.
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }

  bool lengthAndData(std::string_view& data) {
    uint32_t length = 0;
    if (!quantity(length) || length > track_.size() - at_) return false;
    data = track_.substr(at_, length);
    at_ += length;
    return true;
  }

  std::string_view track_;
  std::size_t& events_;
  std::size_t at_ = 0;
  uint64_t tick_ = 0;
};

// Seconds at each tick, from the tempo changes of every track (a type 1 file keeps them in its
// first), or from the SMPTE frames a division of that kind counts in.
class TempoMap {
 public:
  TempoMap(uint16_t division, std::vector<Tempo> tempos) : tempos_(std::move(tempos)) {
    // seconds() needs tick order, but the changes arrive track by track. The stable sort keeps
    // reading order at equal ticks, where the last change takes effect.
    std::stable_sort(tempos_.begin(), tempos_.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    if (division & 0x8000) {
      // The high byte is a negative frame rate, the low byte the ticks in a frame: E7 28 is 25 *
      // 40 = 1000 ticks a second.
      const int framesPerSecond = -static_cast<int8_t>(division >> 8);
      ticksPerSecond_ = static_cast<double>(framesPerSecond) * (division & 0xFF);
    } else {
      ticksPerQuarter_ = division;
    }
  }

  // False for a division of 0 or for SMPTE with no ticks in a frame; seconds() would then divide
  // by zero.
  bool valid() const { return ticksPerQuarter_ > 0 || ticksPerSecond_ > 0; }

  // Adds up the stretches between tempo changes. With 480 ticks a quarter, the default tempo and a
  // change to 250,000 at tick 960, tick 1440 is at 1.0 + 0.25 = 1.25 seconds.
  double seconds(uint64_t tick) const {
    if (ticksPerSecond_ > 0) return static_cast<double>(tick) / ticksPerSecond_;
    double seconds = 0;
    uint64_t from = 0;
    uint32_t tempo = kDefaultMicrosecondsPerQuarter;
    for (const Tempo& change : tempos_) {
      if (change.tick >= tick) break;
      seconds += span(change.tick - from, tempo);
      from = change.tick;
      tempo = change.microsecondsPerQuarter;
    }
    return seconds + span(tick - from, tempo);
  }

 private:
  double span(uint64_t ticks, uint32_t tempo) const {
    return static_cast<double>(ticks) * tempo / 1e6 / ticksPerQuarter_;
  }

  std::vector<Tempo> tempos_;
  double ticksPerSecond_ = 0;
  uint32_t ticksPerQuarter_ = 0;
};

bool isKaraokeHeader(std::string_view text) { return !text.empty() && text[0] == '@'; }

}  // namespace

bool looksLikeMidi(std::string_view bytes) {
  return hasAt(bytes, 0, "MThd") || (hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "RMID"));
}

std::optional<MidiFile> readMidiFile(std::string_view bytes) {
  MidiFile file;
  if (hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "RMID")) {
    const std::optional<std::string_view> data = rmidData(bytes);
    if (!data) return std::nullopt;
    bytes = *data;
  }
  if (bytes.size() < 14 || !hasAt(bytes, 0, "MThd")) return std::nullopt;
  const uint32_t headerLength = bigEndian32(bytes, 4);
  // A header longer than 6 bytes is accepted, and its extra bytes are skipped when chunk is set
  // below.
  if (headerLength < 6 || headerLength > bytes.size() - 8) return std::nullopt;
  const uint16_t format = bigEndian16(bytes, 8);
  const uint16_t tracks = bigEndian16(bytes, 10);
  const uint16_t division = bigEndian16(bytes, 12);
  if (format > 2 || tracks == 0) return std::nullopt;

  std::vector<Tempo> tempos;
  std::vector<std::vector<TimedText>> texts(tracks);
  uint64_t endTick = 0;
  std::size_t events = 0;
  std::size_t chunk = 8 + std::size_t{headerLength};
  std::size_t track = 0;
  while (track < tracks) {
    // Every announced track must be there: a file cut short is refused.
    if (chunk + 8 > bytes.size()) return std::nullopt;
    const uint32_t length = bigEndian32(bytes, chunk + 4);
    if (length > bytes.size() - chunk - 8) return std::nullopt;
    if (bytes.substr(chunk, 4) == "MTrk") {
      TrackReader reader(bytes.substr(chunk + 8, length), events);
      if (!reader.read(tempos, texts[track])) return std::nullopt;
      endTick = std::max(endTick, reader.endTick());
      ++track;
    }
    // Chunks other than "MTrk" are stepped over without counting towards tracks.
    chunk += 8 + std::size_t{length};
  }
  // A view into the caller's bytes, which must outlive it. Whatever follows the last announced
  // track is left out.
  file.smf = bytes.substr(0, chunk);

  const TempoMap tempoMap(division, std::move(tempos));
  if (!tempoMap.valid()) return std::nullopt;
  file.seconds = tempoMap.seconds(endTick);
  if (file.seconds > kMaxMidiSeconds) return std::nullopt;

  for (const TimedText& text : texts[0]) {
    if (text.type == kMetaTrackName) {
      file.title = text.text;
      break;
    }
  }
  std::vector<TimedText> all;
  for (const std::vector<TimedText>& trackTexts : texts) all.insert(all.end(), trackTexts.begin(), trackTexts.end());
  // Texts at the same tick keep track order, and file order within a track, so syllables are not
  // shuffled.
  std::stable_sort(all.begin(), all.end(), [](const TimedText& a, const TimedText& b) { return a.tick < b.tick; });
  const bool karaoke = std::any_of(all.begin(), all.end(), [](const TimedText& text) {
    return text.type == kMetaText && text.text.compare(0, kKaraokeMark.size(), kKaraokeMark) == 0;
  });
  const bool hasLyricEvents =
      std::any_of(all.begin(), all.end(), [](const TimedText& text) { return text.type == kMetaLyric; });
  for (const TimedText& text : all) {
    // Used only when the first track gave no name: "@TMy Song" becomes "My Song", and later "@T"
    // lines are then ignored.
    if (karaoke && text.type == kMetaText && text.text.compare(0, 2, "@T") == 0 && file.title.empty()) {
      file.title = text.text.substr(2);
    }
    // Lyric events take precedence: when there are some, text events are left out, even in a
    // karaoke file. With neither lyric events nor the karaoke mark, lyrics stays empty.
    const bool sung = hasLyricEvents ? text.type == kMetaLyric
                                     : karaoke && text.type == kMetaText && !isKaraokeHeader(text.text);
    if (sung) file.lyrics.push_back({tempoMap.seconds(text.tick), text.text});
  }
  return file;
}

}  // namespace audioengine
