// MIDI files (SMF types 0, 1 and 2, RIFF RMID, .kar) rendered by the synthesizer in stereo at
// 44.1 kHz; the playback layer resamples to the device. The file is read whole into memory, up to
// kMaxInMemoryBytes, and its structure checked by readMidiFile before the synthesizer sees it.
//
// Tags: TITLE is the first track's name (FF 03), or a karaoke file's "@T" line. A file with words
// (FF 05 lyric events, or a .kar file's text events) reports LYRICS, the line being sung so far,
// as a changed tag each time the decoded audio reaches a word, as a station reports its
// StreamTitle (the first word adds the tag). A line starts again after a word that ends with a
// line break, or at a word that starts with "/" or "\" (the .kar marks of a new line and a new
// verse). The texts declare no encoding: UTF-8 is converted, anything else taken as 1251.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/text_1251.h"
#include "decoders.h"
#include "in_memory_input.h"
#include "midi_file.h"
#include "midi_synth.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

constexpr int kRenderRate = 44100;
constexpr std::size_t kFramesPerPiece = 1024;
constexpr const char* kLyricsTag = "LYRICS";

bool endsLine(std::string_view word) { return !word.empty() && (word.back() == '\n' || word.back() == '\r'); }

// The words of a song joined into the line being sung.
class LyricsLine {
 public:
  const std::string& add(std::string_view word) {
    const bool startsLine = !word.empty() && (word[0] == '/' || word[0] == '\\');
    if (startsLine) word.remove_prefix(1);
    if (lineEnded_ || startsLine) line_.clear();
    lineEnded_ = endsLine(word);
    while (endsLine(word)) word.remove_suffix(1);
    line_.append(word);
    return line_;
  }

 private:
  std::string line_;
  bool lineEnded_ = false;
};

class MidiDataSource : public QueuedDataSource {
 public:
  explicit MidiDataSource(TagSink& sink) : sink_(sink) {}

  bool open(ByteSource& bytes, TagCollector& tags) {
    // Real MIDI files are well under a megabyte: one longer than the in-memory bound is no song cut
    // short but none at all.
    if (bytes.size() > static_cast<int64_t>(kMaxInMemoryBytes)) return false;
    file_ = readInMemory(bytes, kMaxInMemoryBytes + 1);
    if (file_.size() > kMaxInMemoryBytes) return false;
    std::optional<MidiFile> midi = readMidiFile(file_);
    if (!midi) return false;
    song_ = loadMidiSong(midi->smf, kRenderRate);
    if (song_ == nullptr || !start()) return false;
    tags.add(TagType::Unknown, tag_names::kTitle, utf8Or1251To1251(midi->title));
    lyrics_ = std::move(midi->lyrics);
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    piece.sampleRate = kRenderRate;
    piece.channels = 2;
    piece.samples.resize(kFramesPerPiece * 2);
    const std::size_t frames = song_->render(piece.samples.data(), kFramesPerPiece);
    piece.samples.resize(frames * 2);
    rendered_ += frames;
    reportLyricsUpTo(static_cast<double>(rendered_) / kRenderRate);
    return frames > 0;
  }

 private:
  void reportLyricsUpTo(double seconds) {
    while (nextLyric_ < lyrics_.size() && lyrics_[nextLyric_].seconds <= seconds) {
      const std::string& line = line_.add(lyrics_[nextLyric_++].text);
      if (!line.empty()) sink_.changed(Tag{TagType::Unknown, kLyricsTag, utf8Or1251To1251(line)});
    }
  }

  TagSink& sink_;
  std::string file_;
  std::unique_ptr<SynthesizedSong> song_;
  std::vector<MidiText> lyrics_;
  std::size_t nextLyric_ = 0;
  LyricsLine line_;
  uint64_t rendered_ = 0;
};

}  // namespace

std::unique_ptr<DataSource> openMidi(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<MidiDataSource>(tags.sink());
  if (!source->open(bytes, tags)) return nullptr;
  return source;
}

}  // namespace audioengine
