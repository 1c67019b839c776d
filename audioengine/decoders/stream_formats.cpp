#include "stream_formats.h"

#include <algorithm>
#include <iterator>

#include "decoders.h"
#include "format_signatures.h"
#include "midi_file.h"

namespace audioengine {
namespace {

using Head = const StreamHead&;

bool isGameMusic(Head head, std::string_view kind) {
  return !head.afterId3v2 && head.contentType.empty() && gameMusicKind(head.bytes) == kind;
}

constexpr std::string_view kAsfHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);

// A format whose sign another format's bytes may show comes after that format.
const StreamFormat kFormats[] = {
    {"FLAC", openFlac, nullptr, [](Head head) { return hasAt(head.bytes, 0, "fLaC"); }},
    // A RIFF or Ogg header behind an ID3v2 tag is no such stream.
    {"WAV", openWav, nullptr,
     [](Head head) { return !head.afterId3v2 && isRiffWave(head.bytes) && wavHoldsPcmOrFloat(head.bytes); }},
    {"WAV in another codec", nullptr, "wav",
     [](Head head) { return !head.afterId3v2 && isRiffWave(head.bytes) && !wavHoldsPcmOrFloat(head.bytes); }},
    {"Ogg Vorbis", openOggVorbis, nullptr,
     [](Head head) { return !head.afterId3v2 && oggFirstPacketStartsWith(head.bytes, "\x01vorbis"); }},
    {"Ogg Opus", openOggOpus, nullptr,
     [](Head head) { return !head.afterId3v2 && oggFirstPacketStartsWith(head.bytes, "OpusHead"); }},
    {"Ogg FLAC", openOggFlac, nullptr,
     [](Head head) { return !head.afterId3v2 && oggFirstPacketStartsWith(head.bytes, "\x7F" "FLAC"); }},
    {"Ogg Speex", openOggSpeex, nullptr,
     [](Head head) { return !head.afterId3v2 && oggFirstPacketStartsWith(head.bytes, "Speex   "); }},
    // Another codec in Ogg (Theora) is refused, whatever its pages may look like to the formats
    // after it.
    {"Ogg of another codec", nullptr, nullptr,
     [](Head head) { return !head.afterId3v2 && hasAt(head.bytes, 0, "OggS"); }},
    // The formats whose first bytes name them; FFmpeg's demuxers skip an ID3v2 tag before any.
    {"ASF", nullptr, "asf", [](Head head) { return hasAt(head.bytes, 0, kAsfHeader); }},
    {"APE", nullptr, "ape", [](Head head) { return hasAt(head.bytes, 0, "MAC "); }},
    {"WavPack", nullptr, "wv", [](Head head) { return hasAt(head.bytes, 0, "wvpk"); }},
    {"Musepack SV7", nullptr, "mpc",
     [](Head head) { return hasAt(head.bytes, 0, "MP+") && head.bytes.size() > 3 && (head.bytes[3] & 0x0F) == 7; }},
    {"Musepack SV8", nullptr, "mpc8", [](Head head) { return hasAt(head.bytes, 0, "MPCK"); }},
    {"TTA", nullptr, "tta", [](Head head) { return hasAt(head.bytes, 0, "TTA1"); }},
    {"DSF", nullptr, "dsf", [](Head head) { return hasAt(head.bytes, 0, "DSD ") && hasAt(head.bytes, 28, "fmt "); }},
    {"DFF", nullptr, "iff", [](Head head) { return hasAt(head.bytes, 0, "FRM8") && hasAt(head.bytes, 12, "DSD "); }},
    {"AIFF", nullptr, "aiff",
     [](Head head) {
       return hasAt(head.bytes, 0, "FORM") && (hasAt(head.bytes, 8, "AIFF") || hasAt(head.bytes, 8, "AIFC"));
     }},
    {"MP4", nullptr, "mov", [](Head head) { return startsWithMp4Box(head.bytes); }},
    // HLS stations' segments; MPEG audio frames never start with the sync byte.
    {"MPEG-TS", nullptr, "mpegts", [](Head head) { return !head.afterId3v2 && looksLikeTransportStream(head.bytes); }},
    // Game music: each kind's file starts with its magic, a VGZ with gzip's. A station or a file
    // behind an ID3v2 tag is none.
    {"VGM", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "VGM"); }},
    {"VGZ", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "VGZ"); }},
    {"NSF", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "NSF"); }},
    {"NSFE", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "NSFE"); }},
    {"SPC", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "SPC"); }},
    {"GBS", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "GBS"); }},
    {"GYM", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "GYM"); }},
    {"HES", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "HES"); }},
    {"KSS", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "KSS"); }},
    {"AY", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "AY"); }},
    {"SAP", openGameMusic, nullptr, [](Head head) { return isGameMusic(head, "SAP"); }},
    {"MIDI", openMidi, nullptr, [](Head head) { return !head.afterId3v2 && looksLikeMidi(head.bytes); }},
    // Modules have weak signatures, and their sample data may hold what looks like MPEG frames;
    // a station or a file behind an ID3v2 tag is no module.
    {"tracker module", openModule, nullptr,
     [](Head head) { return !head.afterId3v2 && head.contentType.empty() && looksLikeModule(head.bytes); }},
    // An ID3v2 tag is hardly ever followed by anything but MPEG audio, and stations that say
    // audio/mpeg are believed: the decoder resynchronises on its own.
    {"MPEG audio", openMp3, nullptr, [](Head head) { return looksLikeMpegAudio(head.bytes); },
     [](Head head) {
       return head.afterId3v2 || contentTypeSays(head.contentType, "mpeg") || contentTypeSays(head.contentType, "mp3");
     }},
    // Stations that say AAC (audio/aac, audio/aacp, audio/x-aac) send ADTS.
    {"ADTS", nullptr, "aac",
     [](Head head) { return looksLikeAdts(head.bytes) || contentTypeSays(head.contentType, "aac"); }},
};

bool refused(const StreamFormat& format) { return format.ownDecoder == nullptr && format.ffmpegDemuxer == nullptr; }

}  // namespace

std::unique_ptr<DataSource> StreamFormat::open(ByteSource& bytes, TagCollector& tags) const {
  if (ffmpegDemuxer != nullptr) return openWithFfmpeg(bytes, ffmpegDemuxer, tags);
  return ownDecoder != nullptr ? ownDecoder(bytes, tags) : nullptr;
}

const StreamFormat* sniffFormat(std::string_view bytes, bool afterId3v2, std::string_view contentType) {
  const StreamHead head{bytes, afterId3v2, contentType};
  const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                   [&](const StreamFormat& format) { return format.recognises(head); });
  if (found == std::end(kFormats)) {
    found = std::find_if(std::begin(kFormats), std::end(kFormats),
                         [&](const StreamFormat& format) { return format.presumes && format.presumes(head); });
  }
  return found == std::end(kFormats) || refused(*found) ? nullptr : found;
}

}  // namespace audioengine
