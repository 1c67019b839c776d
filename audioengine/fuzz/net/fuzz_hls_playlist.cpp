// The HLS playlist parser on arbitrary text: what it reads holds together (segments numbered one
// after another, ranges within 64 bits, only the playlist read filled in), reads the same with
// CRLF line ends, and the variant and rendition chosen from it are among those read and pass their
// tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "net/hls_playlist.h"

using namespace audioengine::net;

namespace {

// Aborting keeps the test in force in builds where NDEBUG would drop an assert, and makes the
// fuzzer record the input as a crash.
void check(bool holds) {
  if (!holds) std::abort();
}

// Subtracts rather than adds, since offset + length could wrap round and pass. With an offset of
// UINT64_MAX - 1 a length of 1 holds and 2 does not. A missing range holds.
bool withinBytes(const std::optional<HlsByteRange>& range) {
  return !range || range->length <= UINT64_MAX - range->offset;
}

void checkMedia(const HlsMediaPlaylist& media) {
  check(media.targetDuration > 0 && media.targetDuration <= kMaxHlsDurationSeconds);
  check(media.segments.size() <= kMaxHlsPlaylistLines);
  // Counted afresh from the playlist's own number, and raised before the comparison: the segment
  // that carries the discontinuity already has the new number. Starting at 5, the flags no, yes,
  // no must give 5, 6, 6.
  uint64_t discontinuitySequence = media.discontinuitySequence;
  std::size_t textBytes = 0;
  for (std::size_t i = 0; i < media.segments.size(); ++i) {
    const HlsSegment& segment = media.segments[i];
    check(segment.sequence == media.mediaSequence + i);
    if (segment.discontinuity) ++discontinuitySequence;
    check(segment.discontinuitySequence == discontinuitySequence);
    check(segment.duration >= 0 && segment.duration <= kMaxHlsDurationSeconds);
    check(!segment.uri.empty() && segment.uri.front() != '#');
    check(withinBytes(segment.byteRange) && (!segment.map || withinBytes(segment.map->byteRange)));
    if (segment.key.method == HlsKey::Method::None || segment.key.method == HlsKey::Method::Other) {
      check(segment.key.uri.empty() && !segment.key.iv);
    }
    // Key and map URIs count again for every segment that holds them, so one 100-byte key URI over
    // 1000 segments takes 100,000 bytes of the limit.
    textBytes += segment.uri.size() + segment.key.uri.size() + (segment.map ? segment.map->uri.size() : 0) +
                 segment.title.size();
  }
  check(textBytes <= kMaxHlsSegmentTextBytes);
}

// A variant that names no codecs passes, so checkChoice() then demands that some variant is
// chosen.
bool allDecodable(const HlsVariant& variant, const std::function<bool(std::string_view)>& decodable) {
  for (const std::string& codec : variant.codecs) {
    if (!decodable(codec)) return false;
  }
  return true;
}

void checkChoice(const HlsMasterPlaylist& master, const std::function<bool(std::string_view)>& decodable) {
  const HlsVariant* chosen = chooseVariant(master, decodable);
  if (chosen != nullptr) {
    // The choice must point into the master playlist's own vector, not at a copy; this is tested
    // before the pointer is followed.
    check(chosen >= master.variants.data() && chosen < master.variants.data() + master.variants.size());
    check(allDecodable(*chosen, decodable));
  }
  // The other direction: one decodable variant is enough to require a choice, and none may have
  // more bandwidth than it. If 128000 fails the codec test and 64000 passes, 64000 is right;
  // between equals either will do.
  for (const HlsVariant& variant : master.variants) {
    if (allDecodable(variant, decodable)) check(chosen != nullptr && variant.bandwidth <= chosen->bandwidth);
  }
}

void checkMaster(const HlsMasterPlaylist& master) {
  for (const HlsVariant& variant : master.variants) {
    check(!variant.uri.empty() && variant.codecs.size() <= kMaxHlsVariantCodecs);
    for (const std::string& codec : variant.codecs) check(!codec.empty());
    const HlsRendition* rendition = audioRendition(master, variant);
    if (rendition == nullptr) continue;
    check(rendition >= master.renditions.data() && rendition < master.renditions.data() + master.renditions.size());
    check(rendition->type == "AUDIO" && rendition->groupId == variant.audioGroup && !rendition->uri.empty());
  }
  checkChoice(master, hlsCodecDecodable);
  // Another test, so that the choice is made among other variants too.
  checkChoice(master, [](std::string_view codec) { return codec.size() % 2 == 0; });
}

// Text that already has a CR is passed over: turning the LF of a CRLF into CRLF again would give
// CR CR LF, which is another text.
void checkLineEnds(std::string_view text, const HlsPlaylist& playlist) {
  if (text.find('\r') != std::string_view::npos) return;
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Each LF adds a byte, so a text within the size limit can grow past it and no longer be
  // comparable.
  if (crlf.size() > kMaxHlsPlaylistBytes) return;
  const HlsPlaylist again = parseHlsPlaylist(crlf);
  check(again.outcome == playlist.outcome && again.media.segments.size() == playlist.media.segments.size() &&
        again.master.variants.size() == playlist.master.variants.size() &&
        again.master.renditions.size() == playlist.master.renditions.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HlsPlaylist playlist = parseHlsPlaylist(text);
  if (playlist.outcome == HlsPlaylist::Outcome::Media) {
    checkMedia(playlist.media);
  } else {
    check(playlist.media.segments.empty());
  }
  if (playlist.outcome == HlsPlaylist::Outcome::Master) {
    checkMaster(playlist.master);
  } else {
    check(playlist.master.variants.empty() && playlist.master.renditions.empty());
  }
  checkLineEnds(text, playlist);
  return 0;
}
