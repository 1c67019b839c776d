// HLS timed metadata, and MPEG-TS as HLS stations send audio with titles beside it: a program of
// an ADTS stream and a timed-ID3 stream (stream type 0x15 with the ID3 metadata descriptors), each
// access unit one PES packet with its PTS. No Debian tool muxes a timed-ID3 stream, so tests
// write it with this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace audioengine::testing {

// An ID3v2.4 tag as HLS carries it: the segment's MPEG-TS timestamp in a PRIV frame, and the
// title and artist when given.
std::string timedTag(const std::string& title = "", const std::string& artist = "");

// The length of the ADTS frame at at, from its header; 0 where none starts.
std::size_t adtsFrameLength(std::string_view bytes, std::size_t at);

class TransportStreamWriter {
 public:
  static constexpr uint16_t kAudioPid = 0x100;
  static constexpr uint16_t kTimedId3Pid = 0x101;

  // The program's tables, with which each segment starts.
  void tables();
  // ADTS frames at pts (90 kHz), as one PES packet.
  void audio(std::string_view adts, uint64_t pts);
  // An ID3 tag (or any bytes) at pts, as one PES packet of private stream 1, as HLS sends them.
  void timedId3(std::string_view tag, uint64_t pts);
  // What was written since the last take; the continuity counters go on into the next.
  std::string take();

 private:
  void section(uint16_t pid, std::string body);
  void pes(uint16_t pid, unsigned char streamId, std::string_view payload, uint64_t pts);
  // payload across packets of pid, the first marked as a unit's start, the last filled out.
  void packets(uint16_t pid, std::string_view payload, bool padWithAdaptation);

  std::string written_;
  std::map<uint16_t, unsigned> continuity_;
};

}  // namespace audioengine::testing
