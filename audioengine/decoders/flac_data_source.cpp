// FLAC (native or in Ogg) through libFLAC's stream decoder with callbacks over the ByteSource.
#include <FLAC/stream_decoder.h>

#include "decoders.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

// libFLAC runs this class from the inside: while one of its process functions is on the stack it
// pulls input through readBytes and delivers results through takeFrame and takeMetadata. tags_ and
// piece_ lend those callbacks a destination for the length of one call and are null otherwise.
class FlacDataSource : public QueuedDataSource {
 public:
  explicit FlacDataSource(ByteSource& bytes) : bytes_(bytes) {}
  ~FlacDataSource() override {
    if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);  // finishes it first
  }

  bool open(bool ogg, TagCollector& tags) {
    decoder_ = FLAC__stream_decoder_new();
    if (decoder_ == nullptr) return false;
    // libFLAC reports only STREAMINFO by default. This adds the comment block, so takeMetadata
    // still has to check the type of what it gets.
    FLAC__stream_decoder_set_metadata_respond(decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    const bool seekable = bytes_.seekable();
    // Both init functions share one signature, so a single argument list serves native and Ogg
    // streams. A libFLAC built without Ogg support answers with a status other than OK, and open
    // fails.
    const auto init = ogg ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
    // libFLAC rejects a seek callback that comes without tell, length and end-of-file callbacks,
    // so the first three are given or withheld together. Without them the stream is decoded
    // forwards only.
    const FLAC__StreamDecoderInitStatus status =
        init(decoder_, &FlacDataSource::readBytes, seekable ? &FlacDataSource::seekBytes : nullptr,
             seekable ? &FlacDataSource::tellBytes : nullptr, seekable ? &FlacDataSource::lengthOfBytes : nullptr,
             &FlacDataSource::atEnd, &FlacDataSource::takeFrame, &FlacDataSource::takeMetadata,
             &FlacDataSource::noteError, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) return false;
    tags_ = &tags;
    // The metadata must be consumed before start(). tags_ stays set through both calls, so a
    // comment block met in either one still reaches tags.
    const bool started = FLAC__stream_decoder_process_until_end_of_metadata(decoder_) && start();
    tags_ = nullptr;
    return started;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    piece_ = &piece;
    frameTaken_ = false;
    // Metadata blocks and lost sync yield no audio: keep going until a frame or the end.
    while (!frameTaken_) {
      const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
      // The enum lists its four working states first, READ_FRAME being the last, so any greater
      // value is the end or an error. The check has to come first: process_single succeeds without
      // a frame once the stream has ended, and the loop would never finish.
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state > FLAC__STREAM_DECODER_READ_FRAME) break;
      if (!FLAC__stream_decoder_process_single(decoder_)) break;
    }
    piece_ = nullptr;
    return frameTaken_;
  }

 private:
  static FlacDataSource& self(void* client) { return *static_cast<FlacDataSource*>(client); }

  static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* size,
                                                 void* client) {
    FlacDataSource& source = self(client);
    *size = *size == 0 ? 0 : source.bytes_.read(buffer, *size);
    // A read of 0 bytes counts as the end. ended_ remembers it for atEnd, which libFLAC asks
    // separately.
    if (*size == 0) {
      source.ended_ = true;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderSeekStatus seekBytes(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    FlacDataSource& source = self(client);
    if (!source.bytes_.seek(static_cast<int64_t>(offset))) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    // A successful seek moves away from the end; a stale flag would make atEnd report it at the
    // new position.
    source.ended_ = false;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamDecoderTellStatus tellBytes(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    const int64_t position = self(client).bytes_.tell();
    if (position < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus lengthOfBytes(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                       void* client) {
    const int64_t size = self(client).bytes_.size();
    // A negative size means that the length is unknown, which libFLAC accepts as unsupported, not
    // as a failure.
    if (size < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = static_cast<FLAC__uint64>(size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool atEnd(const FLAC__StreamDecoder*, void* client) { return self(client).ended_; }

  static FLAC__StreamDecoderWriteStatus takeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* client) {
    FlacDataSource& source = self(client);
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    // The range of bits keeps the shift below valid: 0 would wrap bits - 1 to a huge count. ABORT
    // makes process_single return false, which ends the loop in decodePiece.
    if (source.piece_ == nullptr || bits == 0 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    Piece& piece = *source.piece_;
    piece.sampleRate = static_cast<int>(frame->header.sample_rate);
    piece.channels = static_cast<int>(channels);
    const unsigned frames = frame->header.blocksize;
    piece.samples.resize(static_cast<std::size_t>(frames) * channels);
    // Full scale is 2^(bits - 1): at 16 bits the scale is 1/32768, so -32768 becomes -1.0 and
    // 32767 just under 1.0.
    const float scale = static_cast<float>(1.0 / static_cast<double>(uint64_t{1} << (bits - 1)));
    float* out = piece.samples.data();
    for (unsigned i = 0; i < frames; ++i) {
      // libFLAC hands over one array per channel, while the piece is interleaved: stereo comes out
      // as left 0, right 0, left 1, right 1.
      for (unsigned c = 0; c < channels; ++c) *out++ = static_cast<float>(buffer[c][i]) * scale;
    }
    source.frameTaken_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void takeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    FlacDataSource& source = self(client);
    if (metadata->type != FLAC__METADATA_TYPE_VORBIS_COMMENT || source.tags_ == nullptr) return;
    const FLAC__StreamMetadata_VorbisComment& comments = metadata->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
      const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
      if (entry.entry == nullptr) continue;
      // The entry belongs to libFLAC and is valid only during this callback. Its length is given,
      // so the view needs no terminator.
      addVorbisComment(*source.tags_, std::string_view(reinterpret_cast<const char*>(entry.entry), entry.length));
    }
  }

  // Lost sync and bad frames: libFLAC searches for the next frame by itself.
  static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  // Held by reference: the byte source must outlive this object.
  ByteSource& bytes_;
  FLAC__StreamDecoder* decoder_ = nullptr;
  TagCollector* tags_ = nullptr;  // while the metadata is read
  Piece* piece_ = nullptr;        // while a frame is decoded
  bool frameTaken_ = false;
  bool ended_ = false;
};

std::unique_ptr<DataSource> openFlacStream(ByteSource& bytes, bool ogg, TagCollector& tags) {
  auto source = std::make_unique<FlacDataSource>(bytes);
  // On failure the unique_ptr destroys the source, whose destructor frees whatever decoder open
  // had created.
  if (!source->open(ogg, tags)) return nullptr;
  return source;
}

}  // namespace

std::unique_ptr<DataSource> openFlac(ByteSource& bytes, TagCollector& tags) {
  return openFlacStream(bytes, false, tags);
}

std::unique_ptr<DataSource> openOggFlac(ByteSource& bytes, TagCollector& tags) {
  return openFlacStream(bytes, true, tags);
}

}  // namespace audioengine
