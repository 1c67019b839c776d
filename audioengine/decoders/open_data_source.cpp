#include "open_data_source.h"

#include "decoders.h"
#include "format_sniffer.h"

namespace audioengine {
namespace {

// A small look first: a station need not send the whole window before it can start playing.
StreamFormat sniff(RewindingByteSource& bytes) {
  const std::size_t tagLength = id3v2TagLength(bytes.peek(0, 10));
  StreamFormat format = StreamFormat::Unknown;
  for (std::size_t window : {kSniffWindow / 4, kSniffWindow}) {
    const std::string_view head = bytes.peek(tagLength, window);
    format = sniffFormat(head, tagLength != 0, bytes.contentType());
    if (format != StreamFormat::Unknown || head.size() < window) break;
  }
  return format;
}

// The FFmpeg demuxer for each format read through FFmpeg.
const char* ffmpegDemuxer(StreamFormat format) {
  switch (format) {
    case StreamFormat::WavCodec: return "wav";
    case StreamFormat::Mp4: return "mov";
    case StreamFormat::Adts: return "aac";
    case StreamFormat::Asf: return "asf";
    case StreamFormat::Aiff: return "aiff";
    case StreamFormat::Ape: return "ape";
    case StreamFormat::WavPack: return "wv";
    case StreamFormat::Musepack7: return "mpc";
    case StreamFormat::Musepack8: return "mpc8";
    case StreamFormat::Tta: return "tta";
    case StreamFormat::Dsf: return "dsf";
    case StreamFormat::Dff: return "iff";
    default: return "";
  }
}

std::unique_ptr<DataSource> openFormat(StreamFormat format, ByteSource& bytes, TagCollector& tags) {
  switch (format) {
    case StreamFormat::Wav:
      return openWav(bytes, tags);
    case StreamFormat::Mp3:
      return openMp3(bytes, tags);
    case StreamFormat::OggVorbis:
      return openOggVorbis(bytes, tags);
    case StreamFormat::OggOpus:
      return openOggOpus(bytes, tags);
    case StreamFormat::Flac:
      return openFlac(bytes, false, tags);
    case StreamFormat::OggFlac:
      return openFlac(bytes, true, tags);
    case StreamFormat::Module:
      return openModule(bytes, tags);
    case StreamFormat::Unknown:
      break;
    default:
      return openWithFfmpeg(bytes, ffmpegDemuxer(format), tags);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<DataSource> openDataSource(RewindingByteSource& bytes, TagSink& tags,
                                           const std::string& fallbackTitle) {
  const StreamFormat format = sniff(bytes);
  if (format == StreamFormat::Unknown || !bytes.rewind()) return nullptr;
  TagCollector openingTags(tags);
  std::unique_ptr<DataSource> decoder = openFormat(format, bytes, openingTags);
  if (decoder) openingTags.reportOpened(fallbackTitle);
  return decoder;
}

}  // namespace audioengine
