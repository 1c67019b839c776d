// MP3 through libmpg123, reading from the ByteSource through its reader-handle interface, so
// that file path encodings do not matter and network streams work alike.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decoders.h"
#include "id3_tags.h"
#include "queued_data_source.h"
#include "sample_scale.h"
#include "seek_origin.h"

namespace audioengine {
namespace {

constexpr long kResyncLimit = 256 * 1024;

class Mp3DataSource : public QueuedDataSource {
 public:
  explicit Mp3DataSource(ByteSource& bytes) : bytes_(bytes) {}
  ~Mp3DataSource() override {
    if (handle_ != nullptr) mpg123_delete(handle_);  // closes the stream too
  }

  bool open(TagCollector& tags) {
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return false;
    handle_ = mpg123_new(nullptr, nullptr);
    if (handle_ == nullptr) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // Damaged files resynchronise past more garbage than the default kilobyte; pure garbage
    // still ends the stream.
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, kResyncLimit, 0);
    // 16-bit output at the stream's own rate and channel count: the library's fastest path;
    // the engine resamples and mixes in float itself.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    head_ = readStreamHead(bytes_);
    // The decoder reads from the first byte, and skips the tag itself: a file goes back there, a
    // station's head is read again from memory.
    replayed_ = bytes_.seekable() && bytes_.seek(0) ? head_.size() : 0;
    if (mpg123_replace_reader_handle(handle_, &Mp3DataSource::readBytes, &Mp3DataSource::seekBytes, nullptr) !=
            MPG123_OK ||
        mpg123_open_handle(handle_, this) != MPG123_OK) {
      return false;
    }
    if (!start()) return false;
    collectId3Tags(*handle_, head_, tags);
    head_ = std::string();
    replayed_ = 0;
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
      sampleRate_ = static_cast<int>(rate);
      channels_ = channels;
      return true;
    }
    if (result != MPG123_OK) return false;
    piece.sampleRate = sampleRate_;
    piece.channels = channels_;
    const std::size_t samples = bytes / sizeof(int16_t);
    piece.samples.resize(samples);
    const auto* pcm = reinterpret_cast<const int16_t*>(audio);
    for (std::size_t i = 0; i < samples; ++i) piece.samples[i] = fromSigned16(pcm[i]);
    return true;
  }

 private:
  static mpg123_ssize_t readBytes(void* self, void* buffer, std::size_t size) {
    Mp3DataSource& source = *static_cast<Mp3DataSource*>(self);
    if (source.replayed_ < source.head_.size()) {
      const std::size_t n = std::min(size, source.head_.size() - source.replayed_);
      std::memcpy(buffer, source.head_.data() + source.replayed_, n);
      source.replayed_ += n;
      return static_cast<mpg123_ssize_t>(n);
    }
    return static_cast<mpg123_ssize_t>(source.bytes_.read(buffer, size));
  }

  static off_t seekBytes(void* self, off_t offset, int whence) {
    return static_cast<off_t>(seekFrom(static_cast<Mp3DataSource*>(self)->bytes_, offset, whence));
  }

  ByteSource& bytes_;
  mpg123_handle* handle_ = nullptr;
  std::string head_;         // the stream's first bytes, as readStreamHead read them
  std::size_t replayed_ = 0;  // how much of head_ the decoder has read
  int sampleRate_ = 0;
  int channels_ = 0;
};

}  // namespace

std::unique_ptr<DataSource> openMp3(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<Mp3DataSource>(bytes);
  if (!source->open(tags)) return nullptr;
  return source;
}

}  // namespace audioengine
