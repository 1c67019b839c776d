// Speex in Ogg through libspeex, the Ogg packets through libogg: a header packet, the comments
// (laid out as Vorbis comments, without Vorbis's framing), any extra headers, then packets of
// frames_per_packet frames each.
#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "decoders.h"
#include "ogg_packet_reader.h"
#include "queued_data_source.h"
#include "wave_header.h"

namespace audioengine {
namespace {

// Speex encoders write up to 10 frames a packet; a header claiming far more is damage.
constexpr int kMaxFramesPerPacket = 64;
constexpr int kMaxExtraHeaders = 16;
// Damaged packets are skipped; a stream that yields nothing but damage ends.
constexpr int kMaxBadPacketsInARow = 64;

std::string_view packetBytes(const ogg_packet& packet) {
  return {reinterpret_cast<const char*>(packet.packet), static_cast<std::size_t>(std::max<long>(packet.bytes, 0))};
}

// Vendor length and text, comment count, then each comment's length and text.
void addSpeexComments(std::string_view packet, TagCollector& tags) {
  if (packet.size() < 8) return;
  std::size_t at = 4 + std::size_t{littleEndian32(packet, 0)};
  if (at > packet.size() - 4) return;
  const uint32_t count = littleEndian32(packet, at);
  at += 4;
  for (uint32_t i = 0; i < count && at + 4 <= packet.size(); ++i) {
    const uint32_t length = littleEndian32(packet, at);
    at += 4;
    if (length > packet.size() - at) return;
    addVorbisComment(tags, packet.substr(at, length));
    at += length;
  }
}

struct HeaderFree {
  void operator()(SpeexHeader* header) const { speex_header_free(header); }
};

class SpeexDataSource : public QueuedDataSource {
 public:
  explicit SpeexDataSource(ByteSource& bytes) : packets_(bytes) { speex_bits_init(&bits_); }
  ~SpeexDataSource() override {
    if (decoder_ != nullptr) speex_decoder_destroy(decoder_);
    if (stereo_ != nullptr) speex_stereo_state_destroy(stereo_);
    speex_bits_destroy(&bits_);
  }

  bool open(TagCollector& tags) {
    ogg_packet packet;
    if (!packets_.next(packet) || !openDecoder(packet)) return false;
    if (!packets_.next(packet)) return false;
    addSpeexComments(packetBytes(packet), tags);
    for (int i = 0; i < extraHeaders_; ++i) {
      if (!packets_.next(packet)) return false;
    }
    return start();
  }

 protected:
  bool decodePiece(Piece& piece) override {
    ogg_packet packet;
    if (!packets_.next(packet)) return false;
    speex_bits_read_from(&bits_, reinterpret_cast<char*>(packet.packet), static_cast<int>(packet.bytes));
    piece.sampleRate = sampleRate_;
    piece.channels = channels_;
    const std::size_t frameSamples = static_cast<std::size_t>(frameSize_) * channels_;
    piece.samples.resize(frameSamples * framesPerPacket_);
    std::size_t decoded = 0;
    // A frame that reports the end of the stream (-1) or damage (-2) ends the packet.
    for (int i = 0; i < framesPerPacket_; ++i) {
      float* out = piece.samples.data() + decoded;
      if (speex_decode(decoder_, &bits_, out) != 0 || speex_bits_remaining(&bits_) < 0) break;
      if (channels_ == 2) speex_decode_stereo(out, frameSize_, stereo_);
      decoded += frameSamples;
    }
    piece.samples.resize(decoded);
    trimToGranules(packet, piece.samples);
    // libspeex's floats are on the 16-bit scale.
    for (float& sample : piece.samples) sample *= 1.0f / 32768;
    badInARow_ = decoded == 0 ? badInARow_ + 1 : 0;
    return badInARow_ <= kMaxBadPacketsInARow;
  }

 private:
  // As speexdec trims: the first audio page's granule position tells how many of its frames
  // came before the input's first sample (the encoder's delay), to which the decoder adds its
  // own lookahead; the last packet's tells where the input ended.
  void trimToGranules(const ogg_packet& packet, std::vector<float>& samples) {
    const auto channels = static_cast<std::size_t>(channels_);
    if (firstAudioPacket_) {
      firstAudioPacket_ = false;
      const int64_t encoderDelay =
          int64_t{packets_.pagePackets()} * framesPerPacket_ * frameSize_ - packets_.pageGranule();
      framesToSkip_ = packets_.pageGranule() >= 0 && encoderDelay > 0 ? encoderDelay + lookahead_ : 0;
    }
    const auto skip = static_cast<std::size_t>(std::min<int64_t>(framesToSkip_, samples.size() / channels));
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip * channels));
    framesToSkip_ -= static_cast<int64_t>(skip);
    const int64_t before = outputFrames_;
    outputFrames_ += static_cast<int64_t>(samples.size() / channels);
    if (packet.e_o_s && packet.granulepos >= 0 && outputFrames_ > packet.granulepos) {
      samples.resize(static_cast<std::size_t>(std::max<int64_t>(packet.granulepos - before, 0)) * channels);
      outputFrames_ = packet.granulepos;
    }
  }

  bool openDecoder(const ogg_packet& first) {
    std::unique_ptr<SpeexHeader, HeaderFree> header(
        speex_packet_to_header(reinterpret_cast<char*>(first.packet), static_cast<int>(first.bytes)));
    if (!header || header->mode < 0 || header->mode >= SPEEX_NB_MODES || header->nb_channels < 1 ||
        header->nb_channels > 2 || header->rate <= 0 || header->rate > kMaxSampleRate ||
        header->frames_per_packet > kMaxFramesPerPacket || header->extra_headers < 0 ||
        header->extra_headers > kMaxExtraHeaders) {
      return false;
    }
    const SpeexMode* mode = speex_lib_get_mode(header->mode);
    if (mode == nullptr || header->mode_bitstream_version != mode->bitstream_version) return false;
    decoder_ = speex_decoder_init(mode);
    if (decoder_ == nullptr) return false;
    // As speexdec decodes: perceptual enhancement on, at the rate the header gives.
    int enhance = 1;
    speex_decoder_ctl(decoder_, SPEEX_SET_ENH, &enhance);
    speex_decoder_ctl(decoder_, SPEEX_GET_FRAME_SIZE, &frameSize_);
    int lookahead = 0;
    speex_decoder_ctl(decoder_, SPEEX_GET_LOOKAHEAD, &lookahead);
    lookahead_ = lookahead;
    sampleRate_ = header->rate;
    speex_decoder_ctl(decoder_, SPEEX_SET_SAMPLING_RATE, &sampleRate_);
    channels_ = header->nb_channels;
    if (channels_ == 2) {
      stereo_ = speex_stereo_state_init();
      if (stereo_ == nullptr) return false;
      // Stereo travels in-band, as a request the decoder hands to this handler.
      SpeexCallback callback{SPEEX_INBAND_STEREO, speex_std_stereo_request_handler, stereo_, nullptr, 0};
      speex_decoder_ctl(decoder_, SPEEX_SET_HANDLER, &callback);
    }
    framesPerPacket_ = std::max(1, header->frames_per_packet);
    extraHeaders_ = header->extra_headers;
    return frameSize_ > 0;
  }

  OggPacketReader packets_;
  SpeexBits bits_;
  void* decoder_ = nullptr;
  SpeexStereoState* stereo_ = nullptr;
  int frameSize_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  int framesPerPacket_ = 1;
  int extraHeaders_ = 0;
  int badInARow_ = 0;
  int64_t lookahead_ = 0;
  bool firstAudioPacket_ = true;
  int64_t framesToSkip_ = 0;
  int64_t outputFrames_ = 0;
};

}  // namespace

std::unique_ptr<DataSource> openOggSpeex(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<SpeexDataSource>(bytes);
  if (!source->open(tags)) return nullptr;
  return source;
}

}  // namespace audioengine
