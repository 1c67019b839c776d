// Ogg Opus through opusfile's callback interface; always 48 kHz. Chained streams keep playing,
// and each new link's tags replace those of the same names, as with Vorbis.
#include <opusfile.h>

#include "chunked_data_source.h"
#include "decoders.h"

namespace audioengine {
namespace {

constexpr int kOpusRate = 48000;

TagCollector tagsOf(const OpusTags* opusTags) {
  TagCollector tags;
  if (opusTags == nullptr) return tags;
  for (int i = 0; i < opusTags->comments; ++i) {
    if (opusTags->user_comments[i] == nullptr || opusTags->comment_lengths[i] < 0) continue;
    addVorbisComment(tags, std::string_view(opusTags->user_comments[i], static_cast<std::size_t>(opusTags->comment_lengths[i])));
  }
  return tags;
}

class OpusDataSource : public ChunkedDataSource {
 public:
  OpusDataSource(std::unique_ptr<ByteSource> bytes, TagList& list) : bytes_(std::move(bytes)), list_(list) {}
  ~OpusDataSource() override {
    if (file_ != nullptr) op_free(file_);
  }

  bool open(TagCollector& tags) {
    // Read as a stream even from a file, as Vorbis is: playback never seeks, and opusfile's
    // seekable open, which scans every link, loses the tags of a link whose timestamps are bad.
    const OpusFileCallbacks callbacks{&OpusDataSource::readBytes, nullptr, nullptr, nullptr};
    file_ = op_open_callbacks(this, &callbacks, nullptr, 0, nullptr);
    if (file_ == nullptr || !start()) return false;
    tags = tagsOf(op_tags(file_, -1));
    return true;
  }

 protected:
  bool decodeChunk(Chunk& chunk) override {
    buffer_.resize(kBufferSamples);
    int link = 0;
    const int frames = op_read_float(file_, buffer_.data(), kBufferSamples, &link);
    if (frames == OP_HOLE) return true;  // a gap in the data; decoding goes on after it
    if (frames <= 0) return false;
    if (link != link_) {
      if (link_ >= 0) tagsOf(op_tags(file_, link)).updateIn(list_);
      link_ = link;
    }
    chunk.sampleRate = kOpusRate;
    chunk.channels = op_channel_count(file_, link);
    chunk.samples.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frames) * chunk.channels);
    return true;
  }

 private:
  // 120 ms, the longest Opus packet, at 48 kHz in up to eight channels.
  static constexpr int kBufferSamples = 5760 * 8;

  static int readBytes(void* self, unsigned char* buffer, int size) {
    if (size <= 0) return 0;
    return static_cast<int>(static_cast<OpusDataSource*>(self)->bytes_->read(buffer, static_cast<std::size_t>(size)));
  }

  std::unique_ptr<ByteSource> bytes_;
  TagList& list_;
  OggOpusFile* file_ = nullptr;
  std::vector<float> buffer_;
  int link_ = -1;
};

}  // namespace

std::unique_ptr<DataSource> openOggOpus(std::unique_ptr<ByteSource> bytes, TagCollector& openingTags, TagList& list) {
  auto source = std::make_unique<OpusDataSource>(std::move(bytes), list);
  if (!source->open(openingTags)) return nullptr;
  return source;
}

}  // namespace audioengine
