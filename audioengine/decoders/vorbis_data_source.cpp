// Ogg Vorbis through libvorbisfile's callback interface. A chained stream (a station starts a
// new logical stream at each title) keeps playing across links; each new link's comments
// replace the tags of the same names.
// Its header otherwise defines callback tables this file does not use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "decoders.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

void addComments(TagCollector& tags, const vorbis_comment* comments) {
  if (comments != nullptr) addVorbisComments(tags, comments->user_comments, comments->comment_lengths, comments->comments);
}

// The library hands out one array per channel. Stereo, the common case, gets a loop of its own.
void interleave(float* const* pcm, long frames, int channels, float* out) {
  if (channels == 2) {
    const float* left = pcm[0];
    const float* right = pcm[1];
    for (long i = 0; i < frames; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const float* in = pcm[c];
    for (long i = 0; i < frames; ++i) out[i * channels + c] = in[i];
  }
}

class VorbisDataSource : public QueuedDataSource {
 public:
  VorbisDataSource(ByteSource& bytes, TagSink& tags) : bytes_(bytes), links_(tags) {}
  ~VorbisDataSource() override {
    if (opened_) ov_clear(&file_);
  }

  bool open(TagCollector& tags) {
    // Read as a stream even from a file: playback never seeks, the open then need not scan the
    // whole file, and libvorbisfile's seekable mode skips a chain's first link when that link
    // is short.
    const ov_callbacks callbacks{&VorbisDataSource::readBytes, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) return false;
    opened_ = true;
    if (!start()) return false;
    addComments(tags, ov_comment(&file_, -1));
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    float** pcm = nullptr;
    int link = 0;
    const long frames = ov_read_float(&file_, &pcm, kFramesPerPiece, &link);
    if (frames == OV_HOLE) return true;  // a gap in the data; decoding goes on after it
    if (frames <= 0) return false;
    const vorbis_info* info = ov_info(&file_, -1);
    if (info == nullptr || info->channels <= 0) return false;
    links_.reached(link, [&](TagCollector& tags) { addComments(tags, ov_comment(&file_, -1)); });
    piece.sampleRate = static_cast<int>(info->rate);
    piece.channels = info->channels;
    piece.samples.resize(static_cast<std::size_t>(frames) * info->channels);
    interleave(pcm, frames, info->channels, piece.samples.data());
    return true;
  }

 private:
  static constexpr int kFramesPerPiece = 4096;

  static std::size_t readBytes(void* buffer, std::size_t size, std::size_t count, void* self) {
    if (size == 0) return 0;
    return static_cast<VorbisDataSource*>(self)->bytes_.read(buffer, size * count) / size;
  }

  ByteSource& bytes_;
  ChainedLinkTags links_;
  OggVorbis_File file_{};
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<DataSource> openOggVorbis(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<VorbisDataSource>(bytes, tags.sink());
  if (!source->open(tags)) return nullptr;
  return source;
}

}  // namespace audioengine
