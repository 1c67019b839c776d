// Containers and codecs through FFmpeg's libavformat and libavcodec, reading through our
// ByteSource. The demuxer is the one the sniffer named: FFmpeg's own probing is not asked, so a
// file is never opened by a guess the engine did not make.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <string>
#include <string_view>

#include "base/timed_title.h"
#include "byte_source_ending_at.h"
#include "decoders.h"
#include "end_of_file_tags.h"
#include "ffmpeg_byte_io.h"
#include "ffmpeg_samples.h"
#include "ffmpeg_tags.h"
#include "ffmpeg_timed_id3.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

// A file's numbers decide many of FFmpeg's allocations (a chunk, a box, a table): no valid file
// needs a block this big, and a hostile one asking for more fails to open instead.
constexpr std::size_t kMaxFfmpegBlock = std::size_t{32} << 20;

// Damaged packets are skipped; a stream that yields nothing but damage ends.
constexpr int kMaxBadPacketsInARow = 64;

// These readers look for the tags a tagger appends at the file's end themselves: an APEv2 tag
// only at the very end, and an ID3v1 tag's text taken for Latin-1, which for this player's users
// is 1251. They are shown the file without those tags, which the engine reads as it does for
// every format.
bool readsEndOfFileTags(std::string_view demuxer) {
  return demuxer == "aac" || demuxer == "ape" || demuxer == "mpc" || demuxer == "mpc8" || demuxer == "tta" ||
         demuxer == "wv";
}

// FFmpeg's AIFF reader cuts G.726 (whose codes are 2 to 5 bits long) into packets of any whole
// number of bytes, so a code may lie across two packets, which are decoded each on its own: all
// after the first would be noise. Packets of whole blocks of 8 codes a channel keep codes whole.
void keepCodesWhole(std::string_view demuxer, AVCodecParameters& parameters) {
  if (demuxer != "aiff" || parameters.codec_id != AV_CODEC_ID_ADPCM_G726LE) return;
  const int block = parameters.bits_per_coded_sample * parameters.ch_layout.nb_channels;
  if (block > 0) parameters.block_align = block;
}

class FfmpegDataSource : public QueuedDataSource {
 public:
  // titles: where a title in the stream's timed metadata goes as it is demuxed.
  FfmpegDataSource(ByteSource& bytes, TagSink& titles) : bytes_(bytes), titles_(titles) {}
  ~FfmpegDataSource() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    // Closing the input leaves our I/O context alone (AVFMT_FLAG_CUSTOM_IO); io_ frees it after.
    avformat_close_input(&format_);
  }

  bool open(const char* demuxer, TagCollector& tags) {
    const AVInputFormat* input = av_find_input_format(demuxer);
    const bool endTagsOurs = readsEndOfFileTags(demuxer) && bytes_.seekable() && bytes_.size() >= 0;
    if (endTagsOurs) withoutEndTags_ = std::make_unique<ByteSourceEndingAt>(bytes_, endOfFileTagsStart(bytes_));
    io_ = makeByteSourceIo(withoutEndTags_ ? *withoutEndTags_ : bytes_);
    format_ = avformat_alloc_context();
    if (input == nullptr || !io_ || format_ == nullptr) return false;
    format_->pb = io_.get();
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, input, nullptr) < 0) return false;  // frees format_
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0 && avformat_find_stream_info(format_, nullptr) >= 0) {
      stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (stream_ < 0) return false;
    AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
    keepCodesWhole(demuxer, *parameters);
    if (!openCodec(parameters)) return false;
    if (!start()) return false;
    // The containers read here keep a recording's tags in the file's metadata; a track's own
    // (language, handler) describe the track.
    addFfmpegMetadata(tags, format_->metadata);
    // They fill in what an ID3v2 tag at the start lacks, as for MPEG audio.
    if (endTagsOurs) addEndOfFileTags(bytes_, tags);
    return true;
  }

  DecodedFrames read(float* out, std::size_t frames) override {
    if (!opened_) {
      opened_ = true;
      if (!titleWhileOpening_.empty()) titles_.report(titleWhileOpening_);
      titleWhileOpening_ = std::string();
    }
    return QueuedDataSource::read(out, frames);
  }

 protected:
  bool decodePiece(Piece& piece) override {
    for (;;) {
      const int received = avcodec_receive_frame(codec_, frame_);
      if (received == 0) {
        piece.sampleRate = frame_->sample_rate;
        piece.channels = frame_->ch_layout.nb_channels;
        const bool known = interleaveAsFloat(*frame_, piece.samples);
        av_frame_unref(frame_);
        return known;
      }
      if (received != AVERROR(EAGAIN)) {
        if (received == AVERROR_EOF) return false;
        if (++badInARow_ > kMaxBadPacketsInARow) return false;
      }
      if (!sendNextPacket()) return false;
    }
  }

 private:
  bool openCodec(const AVCodecParameters* parameters) {
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr) return false;
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) return false;
    if (avcodec_parameters_to_context(codec_, parameters) < 0) return false;
    codec_->thread_count = 1;
    return avcodec_open2(codec_, decoder, nullptr) == 0;
  }

  // The next packet of our stream to the decoder, or the end of input; false once both are spent.
  bool sendNextPacket() {
    if (flushed_) return false;
    for (;;) {
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        flushed_ = true;
        return avcodec_send_packet(codec_, nullptr) == 0;
      }
      const bool ours = packet_->stream_index == stream_;
      const int sent = ours ? avcodec_send_packet(codec_, packet_) : 0;
      if (!ours) readTimedMetadata(*packet_);
      av_packet_unref(packet_);
      if (!ours) continue;
      if (sent == 0) {
        badInARow_ = 0;
        return true;
      }
      if (++badInARow_ > kMaxBadPacketsInARow) return false;
    }
  }

  // A title sent beside the audio, as HLS stations send them in MPEG-TS, is reported as its packet
  // is demuxed. One demuxed while the decoder opens waits for its first read, after the tags
  // found while opening, which the player reads by index; only the last title matters then.
  void readTimedMetadata(const AVPacket& packet) {
    if (packet.stream_index < 0 || static_cast<unsigned>(packet.stream_index) >= format_->nb_streams) return;
    if (format_->streams[packet.stream_index]->codecpar->codec_id != AV_CODEC_ID_TIMED_ID3) return;
    if (packet.data == nullptr || packet.size <= 0) return;
    std::string tag = timedId3Tag({reinterpret_cast<const char*>(packet.data), static_cast<std::size_t>(packet.size)});
    if (opened_) {
      titles_.report(tag);
    } else if (readId3Title(tag)) {
      titleWhileOpening_ = std::move(tag);
    }
  }

  ByteSource& bytes_;
  TimedTitle titles_;
  std::string titleWhileOpening_;  // the ID3 tag of the last title demuxed while opening
  bool opened_ = false;            // read since it opened
  std::unique_ptr<ByteSourceEndingAt> withoutEndTags_;  // what FFmpeg reads, when not bytes_
  AvioContextPtr io_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  int badInARow_ = 0;
  bool flushed_ = false;
};

}  // namespace

std::unique_ptr<DataSource> openWithFfmpeg(ByteSource& bytes, const char* demuxer, TagCollector& tags) {
  // Damaged files are expected and fail cleanly: FFmpeg need not tell stderr about them.
  static const bool configured = (av_log_set_level(AV_LOG_QUIET), av_max_alloc(kMaxFfmpegBlock), true);
  (void)configured;
  auto source = std::make_unique<FfmpegDataSource>(bytes, tags.sink());
  if (!source->open(demuxer, tags)) return nullptr;
  return source;
}

}  // namespace audioengine
