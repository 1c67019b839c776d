// HTTP Live Streaming playlists (M3U8): a master playlist names the variants of a station and their
// audio renditions, a media playlist names the segments to fetch. Pure, and bounded: a hostile
// server's playlist costs at most one pass over kMaxHlsPlaylistBytes and a bounded copy of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audioengine::net {

// A radio's playlist holds a few dozen lines; anything beyond these is refused (Outcome::TooLarge).
constexpr std::size_t kMaxHlsPlaylistBytes = 1024 * 1024;
constexpr std::size_t kMaxHlsPlaylistLines = 10000;
constexpr std::size_t kMaxHlsLineBytes = 16 * 1024;
// Each segment holds its own copy of the key and map URIs in force, so a few long URIs over many
// segments would copy far more than the playlist's size: their total is bounded too.
constexpr std::size_t kMaxHlsSegmentTextBytes = 8 * 1024 * 1024;
// A segment or target duration beyond a day is nonsense, and would overflow a reload timer.
constexpr double kMaxHlsDurationSeconds = 24 * 60 * 60;
// A variant names its video, audio and caption codecs: a few.
constexpr std::size_t kMaxHlsVariantCodecs = 8;

// Bytes [offset, offset + length) of a resource; the sum never overflows.
struct HlsByteRange {
  uint64_t length = 0;
  // Resolved: where EXT-X-BYTERANGE gives none, the previous segment's range of the same URI ends;
  // where EXT-X-MAP gives none, 0.
  uint64_t offset = 0;
};

struct HlsKey {
  // Other: a key this engine cannot use (a KEYFORMAT other than "identity", an unknown METHOD, or
  // an EXT-X-KEY it could not read): its segments cannot be decrypted. Its uri and iv are empty.
  enum class Method { None, Aes128, SampleAes, Other };
  Method method = Method::None;
  std::string uri;
  // Absent: the segment's media sequence number is the IV.
  std::optional<std::array<uint8_t, 16>> iv;
};

// The initialisation section (fMP4) the segments need before their own bytes.
struct HlsMap {
  std::string uri;
  std::optional<HlsByteRange> byteRange;
};

struct HlsSegment {
  std::string uri;  // as written (relative or absolute)
  double duration = 0;  // EXTINF; 0 when missing or unreadable
  uint64_t sequence = 0;  // media sequence number
  uint64_t discontinuitySequence = 0;  // EXT-X-DISCONTINUITY-SEQUENCE plus the discontinuities so far
  bool discontinuity = false;  // an EXT-X-DISCONTINUITY before it
  HlsKey key;  // the EXT-X-KEY in force
  std::optional<HlsMap> map;  // the EXT-X-MAP in force
  std::optional<HlsByteRange> byteRange;  // EXT-X-BYTERANGE; absent: the whole resource
  std::string title;  // EXTINF's text after the comma, UTF-8 as written
};

struct HlsMediaPlaylist {
  double targetDuration = 0;  // seconds, above 0
  uint64_t mediaSequence = 0;
  uint64_t discontinuitySequence = 0;
  bool endList = false;  // EXT-X-ENDLIST: no segments will be added
  std::vector<HlsSegment> segments;
};

struct HlsVariant {
  std::string uri;
  uint64_t bandwidth = 0;
  std::vector<std::string> codecs;  // CODECS split and trimmed ("mp4a.40.2"); empty when not given
  std::string audioGroup;  // AUDIO: the GROUP-ID of its audio renditions
};

struct HlsRendition {
  std::string type;  // "AUDIO", "VIDEO", "SUBTITLES", "CLOSED-CAPTIONS"
  std::string groupId;
  std::string uri;  // empty: carried in the variant's own stream
  std::string name;
  std::string language;
  bool isDefault = false;
  bool autoselect = false;
};

struct HlsMasterPlaylist {
  std::vector<HlsVariant> variants;  // in the order written
  std::vector<HlsRendition> renditions;
};

struct HlsPlaylist {
  enum class Outcome {
    Master,    // master holds the variants
    Media,     // media holds the segments
    NotHls,    // the first line is not #EXTM3U
    TooLarge,  // beyond a bound above
    Invalid,   // an HLS playlist that cannot be followed
  };
  Outcome outcome = Outcome::NotHls;
  HlsMasterPlaylist master;
  HlsMediaPlaylist media;
};

// text: a playlist's body, its lines ending in CR, LF or CRLF, after an optional UTF-8 byte order
// mark. A master playlist has EXT-X-STREAM-INF; a media playlist has EXTINF or
// EXT-X-TARGETDURATION. Invalid: both or neither; a media playlist without a usable
// EXT-X-TARGETDURATION; an unreadable EXT-X-MEDIA-SEQUENCE, EXT-X-DISCONTINUITY-SEQUENCE,
// EXT-X-BYTERANGE or EXT-X-MAP; sequence numbers beyond 64 bits. An unreadable EXT-X-KEY is a key
// of Method::Other; other unreadable tags are passed over, as are unknown tags and comments.
HlsPlaylist parseHlsPlaylist(std::string_view text);

// The variant to play: the highest BANDWIDTH (the first of equals) among those whose CODECS, when
// given, all pass decodable; null when none does.
const HlsVariant* chooseVariant(const HlsMasterPlaylist& master,
                                const std::function<bool(std::string_view codec)>& decodable);

// The audio rendition of the variant's AUDIO group to fetch: the DEFAULT=YES one with a URI, else
// the first with a URI; null when none has one (the variant's own stream carries the audio).
const HlsRendition* audioRendition(const HlsMasterPlaylist& master, const HlsVariant& variant);

// Whether the engine plays a stream with this codec (in any case): AAC (LC, HE, HEv2), MP3, FLAC
// and Opus; and the video codecs a station may send beside its audio (AVC, HEVC, VP9, AV1), since
// the engine plays the audio of such a stream. Others (AC-3, E-AC-3, xHE-AAC, ...) are not.
bool hlsCodecDecodable(std::string_view codec);
// The same for the audio codecs alone: a radio plays an audio-only variant rather than fetch video
// it does not show.
bool hlsAudioCodecDecodable(std::string_view codec);

}  // namespace audioengine::net
