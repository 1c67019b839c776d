// Ogg Opus through opusfile's callback interface; always 48 kHz. Chained streams keep playing,
// and each new link's tags replace those of the same names, as with Vorbis.
#include <opusfile.h>

#include "decoders.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

constexpr int kOpusRate = 48000;

void addOpusTags(TagCollector& tags, const OpusTags* opusTags) {
  if (opusTags != nullptr) addVorbisComments(tags, opusTags->user_comments, opusTags->comment_lengths, opusTags->comments);
}

class OpusDataSource : public QueuedDataSource {
 public:
  OpusDataSource(ByteSource& bytes, TagSink& tags) : bytes_(bytes), links_(tags) {}
  ~OpusDataSource() override {
    if (file_ != nullptr) op_free(file_);
  }

  bool open(TagCollector& tags) {
    // Read as a stream even from a file, as Vorbis is: playback never seeks, and opusfile's
    // seekable open, which scans every link, loses the tags of a link whose timestamps are bad.
    const OpusFileCallbacks callbacks{&OpusDataSource::readBytes, nullptr, nullptr, nullptr};
    file_ = op_open_callbacks(this, &callbacks, nullptr, 0, nullptr);
    if (file_ == nullptr || !start()) return false;
    addOpusTags(tags, op_tags(file_, -1));
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    buffer_.resize(kBufferSamples);
    int link = 0;
    const int frames = op_read_float(file_, buffer_.data(), kBufferSamples, &link);
    if (frames == OP_HOLE) return true;  // a gap in the data; decoding goes on after it
    if (frames <= 0) return false;
    links_.reached(link, [&](TagCollector& tags) { addOpusTags(tags, op_tags(file_, link)); });
    piece.sampleRate = kOpusRate;
    piece.channels = op_channel_count(file_, link);
    piece.samples.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frames) * piece.channels);
    return true;
  }

 private:
  // 120 ms, the longest Opus packet, at 48 kHz in up to eight channels.
  static constexpr int kBufferSamples = 5760 * 8;

  static int readBytes(void* self, unsigned char* buffer, int size) {
    if (size <= 0) return 0;
    return static_cast<int>(static_cast<OpusDataSource*>(self)->bytes_.read(buffer, static_cast<std::size_t>(size)));
  }

  ByteSource& bytes_;
  ChainedLinkTags links_;
  OggOpusFile* file_ = nullptr;
  std::vector<float> buffer_;
};

}  // namespace

std::unique_ptr<DataSource> openOggOpus(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<OpusDataSource>(bytes, tags.sink());
  if (!source->open(tags)) return nullptr;
  return source;
}

}  // namespace audioengine
