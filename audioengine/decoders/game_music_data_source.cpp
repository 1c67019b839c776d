// Game music (VGM/VGZ, NSF/NSFE, SPC, GBS, GYM, HES, KSS, AY, SAP) through libgme's emulators,
// rendered in stereo at 44.1 kHz, the rate its own players use; the playback layer resamples to
// the device. A file of several tracks plays them all in turn, as a module plays its subsongs,
// each with its own tags as its audio starts.
#include <gme/gme.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_1251.h"
#include "decoders.h"
#include "gunzip.h"
#include "in_memory_input.h"
#include "sample_scale.h"
#include "vgm_tag.h"
#include "wave_header.h"

namespace audioengine {
namespace {

constexpr int kRenderRate = 44100;
constexpr int kChannels = 2;
// An NSF renders thousands of times faster than it plays, so that the cost of each call into
// libgme shows: pieces of 4096 frames (93 ms) keep it small.
constexpr int kFramesPerPiece = 4096;

// libgme trusts a VGM's chip clocks, and a clock far beyond any real chip's breaks its timing, as
// does a square wave generator's far below (its buffer then overflows): such a file is refused.
// The fastest real sound generators run at 4 MHz (SN76489) and 8 MHz (YM2612); real SN76489s run
// at some MHz (3.58 in most consoles), far above 100 kHz. The flag bits above the clock are left
// out, and 0 is no chip.
constexpr uint32_t kMinPsgClock = 100'000;
constexpr uint32_t kMaxPsgClock = 8'000'000;
constexpr uint32_t kMaxFmClock = 16'000'000;

bool plausibleVgmClocks(std::string_view header) {
  if (header.size() < 0x30) return false;
  const auto clock = [&](std::size_t offset, uint32_t flags) { return littleEndian32(header, offset) & ~flags; };
  const uint32_t psg = clock(0x0C, 0xF0000000);
  return (psg == 0 || psg >= kMinPsgClock) && psg <= kMaxPsgClock && clock(0x10, 0xC0000000) <= kMaxFmClock &&
         clock(0x2C, 0xC0000000) <= kMaxFmClock;
}

// libgme checks that an AY file's table of tracks lies within the file in unsigned arithmetic
// that wraps when the table alone is longer than the file, and then reads past its end: such a
// file is refused. The table's offset, at 0x12, is signed and counts from itself.
bool ayTrackTableFits(std::string_view file) {
  constexpr std::size_t kTableOffset = 0x12, kTrackCount = 0x10, kHeaderBytes = 0x14, kEntryBytes = 4;
  if (file.size() < kHeaderBytes) return false;
  const auto offset = static_cast<int16_t>(static_cast<uint8_t>(file[kTableOffset]) << 8 |
                                           static_cast<uint8_t>(file[kTableOffset + 1]));
  const auto table = static_cast<std::ptrdiff_t>(kTableOffset) + offset;
  const std::size_t tableBytes = (static_cast<uint8_t>(file[kTrackCount]) + std::size_t{1}) * kEntryBytes;
  return offset != 0 && table >= 0 && static_cast<std::size_t>(table) + tableBytes <= file.size();
}

// A track plays for the length its file gives, or its intro and two loops, or else libgme's
// default of 150 s (play_length tells which), and then fades out over the fade its file gives
// (an SPC's tag, an AY's track or an NSFE's chunk may) or else libgme's 8 s, and ends. libgme
// also ends a track that stays silent for a few seconds.
// libgme's 16-bit pieces are kept as they come and made float only as they are read, so that
// each sample is touched once after libgme: against an emulation as fast as an NSF's, a second
// pass (into a queue of float pieces, then out of it) costs a tenth of the time.
class GameMusicDataSource : public DataSource {
 public:
  explicit GameMusicDataSource(TagSink& sink) : linkTags_(sink) {}
  ~GameMusicDataSource() override {
    if (emu_ != nullptr) gme_delete(emu_);
  }

  bool open(ByteSource& bytes, TagCollector& tags) {
    const std::string file = readInMemory(bytes);
    if (file.size() < 4) return false;
    const gme_type_t type = gme_identify_extension(gme_identify_header(file.data()));
    textInLatin1_ = type == gme_vgm_type || type == gme_vgz_type;
    if (textInLatin1_ && !plausibleVgmClocks(isGzip(file) ? inflatedHead(file) : file)) return false;
    if (type == gme_ay_type && !ayTrackTableFits(file)) return false;
    if (type == nullptr || (emu_ = gme_new_emu(type, kRenderRate)) == nullptr) return false;
    // libgme keeps a copy of its own: the file is in memory twice only while it loads.
    const bool loaded = isGzip(file) ? loadInflated(file)
                                     : gme_load_data(emu_, file.data(), static_cast<long>(file.size())) == nullptr;
    if (!loaded) return false;
    if (textInLatin1_) vgmTag_ = isGzip(file) ? inflatedVgmTag(file) : readVgmTag(tagBytes(file, vgmTagOffset(file)));
    tracks_ = gme_track_count(emu_);
    // The first piece is rendered here: a file whose code cannot run is refused at once.
    if (tracks_ <= 0 || !startTrack(0) || !renderPiece()) return false;
    addTrackTags(tags, 0);
    return true;
  }

  int sampleRate() const override { return kRenderRate; }
  int channels() const override { return kChannels; }

  DecodedFrames read(float* out, std::size_t frames) override {
    std::size_t done = 0;
    while (done < frames && (served_ < kFramesPerPiece || renderPiece())) {
      const std::size_t n = std::min(frames - done, kFramesPerPiece - served_);
      const short* from = piece_ + served_ * kChannels;
      float* to = out + done * kChannels;
      for (std::size_t i = 0; i < n * kChannels; ++i) to[i] = fromSigned16(from[i]);
      served_ += n;
      done += n;
    }
    return {done, done == 0 && ended_};
  }

 private:
  // The next piece, of this track or the next one; false at the end of the last track or when
  // the emulation fails, and from then on.
  bool renderPiece() {
    if (ended_) return false;
    if (gme_track_ended(emu_) && !(track_ + 1 < tracks_ && startTrack(track_ + 1))) {
      ended_ = true;
      return false;
    }
    linkTags_.reached(track_, [this](TagCollector& tags) { addTrackTags(tags, track_); });
    if (gme_play(emu_, kFramesPerPiece * kChannels, piece_) != nullptr || emulationFailed()) {
      ended_ = true;
      return false;
    }
    served_ = 0;
    return true;
  }

  // libgme would inflate a VGZ without bound, and then hold it twice: it is inflated here, up to
  // the bound, straight into libgme's copy.
  bool loadInflated(std::string_view compressed) {
    const std::size_t size = inflatedSize(compressed, kMaxInMemoryBytes);
    GzipInflater inflater(compressed);
    const auto readInflated = [](void* inflater, void* out, int count) -> gme_err_t {
      const auto wanted = static_cast<std::size_t>(count);
      return static_cast<GzipInflater*>(inflater)->read(static_cast<char*>(out), wanted) == wanted ? nullptr
                                                                                                : "cut short";
    };
    return size > 0 && gme_load_custom(emu_, readInflated, static_cast<long>(size), &inflater) == nullptr;
  }

  static std::string inflatedHead(std::string_view compressed) {
    std::string head(0x40, '\0');
    head.resize(GzipInflater(compressed).read(head.data(), head.size()));
    return head;
  }

  static std::string_view tagBytes(std::string_view file, std::size_t offset) {
    return offset < file.size() ? file.substr(offset) : std::string_view();
  }

  // A VGZ's tag, at the end of what it inflates to, is reached by inflating the stream once more:
  // cheaper than holding the whole file twice. Only what libgme was given is read.
  static std::optional<VgmTag> inflatedVgmTag(std::string_view compressed) {
    std::size_t offset = vgmTagOffset(inflatedHead(compressed));
    if (offset == 0 || offset >= kMaxInMemoryBytes) return std::nullopt;
    GzipInflater inflater(compressed);
    char piece[16384];
    for (std::size_t left = offset; left > 0;) {
      const std::size_t step = std::min(left, sizeof piece);
      if (inflater.read(piece, step) != step) return std::nullopt;
      left -= step;
    }
    std::string tag;
    const std::size_t limit = kMaxInMemoryBytes - offset;
    for (std::size_t got = 1; got > 0 && tag.size() < limit;) {
      got = inflater.read(piece, std::min(sizeof piece, limit - tag.size()));
      tag.append(piece, got);
    }
    return readVgmTag(tag);
  }

  // A file whose code the emulated processor cannot run is broken: libgme skips the instruction
  // and runs on through what follows, which can take many times the audio's own time.
  bool emulationFailed() {
    const char* warning = gme_warning(emu_);
    return warning != nullptr && std::string_view(warning).rfind("Emulation error", 0) == 0;
  }

  bool startTrack(int track) {
    gme_info_t* info = nullptr;
    if (gme_track_info(emu_, &info, track) != nullptr || gme_start_track(emu_, track) != nullptr) {
      gme_free_info(info);
      return false;
    }
    if (info->fade_length > 0) {
      gme_set_fade_msecs(emu_, info->play_length, info->fade_length);
    } else {
      gme_set_fade(emu_, info->play_length);
    }
    gme_free_info(info);
    track_ = track;
    return true;
  }

  // The track's song is its title, the game its album and the composer its artist. A file that
  // names no song (an NSF names only its game) is titled by its game.
  void addTrackTags(TagCollector& tags, int track) const {
    gme_info_t* info = nullptr;
    if (gme_track_info(emu_, &info, track) != nullptr) return;
    const VgmTag texts = vgmTag_ ? *vgmTag_ : libgmeTexts(*info);
    gme_free_info(info);
    tags.add(TagType::Unknown, tag_names::kTitle, texts.song.empty() ? texts.game : texts.song);
    tags.add(TagType::Unknown, tag_names::kArtist, texts.author);
    tags.add(TagType::Unknown, tag_names::kAlbum, texts.game);
    tags.add(TagType::Unknown, tag_names::kComment, texts.comment);
    if (tracks_ > 1) {
      tags.add(TagType::Unknown, tag_names::kTrack, std::to_string(track + 1) + "/" + std::to_string(tracks_));
    }
    tags.add(TagType::Unknown, "COPYRIGHT", texts.date);
    tags.add(TagType::Unknown, "SYSTEM", texts.system);
    tags.add(TagType::Unknown, "DUMPER", texts.dumper);
  }

  // libgme's fields in the shape of a VGM tag's: a VGM's own copyright field is its date.
  VgmTag libgmeTexts(const gme_info_t& info) const {
    return {text(info.song),      text(info.game),   text(info.system), text(info.author),
            text(info.copyright), text(info.dumper), text(info.comment)};
  }

  // A VGM's tag is UTF-16, of which libgme keeps the first 256 code points (Latin-1) and makes the
  // rest '?': its reading is used only when the tag could not be read here. The other formats'
  // fields carry no encoding: as with ID3v1, writers used the system code page (1251 for this
  // player's users) or lately UTF-8.
  std::string text(const char* field) const { return textInLatin1_ ? latin1To1251(field) : utf8Or1251To1251(field); }

  Music_Emu* emu_ = nullptr;
  short piece_[kFramesPerPiece * kChannels];
  std::size_t served_ = kFramesPerPiece;  // frames of piece_ already read
  bool ended_ = false;
  int tracks_ = 0;
  int track_ = 0;
  bool textInLatin1_ = false;
  std::optional<VgmTag> vgmTag_;
  ChainedLinkTags linkTags_;
};

}  // namespace

std::unique_ptr<DataSource> openGameMusic(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<GameMusicDataSource>(tags.sink());
  if (!source->open(bytes, tags)) return nullptr;
  return source;
}

}  // namespace audioengine
