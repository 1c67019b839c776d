// Tells the stream format from its first bytes, never from a file name.
#pragma once

#include <cstddef>
#include <string_view>

namespace audioengine {

enum class StreamFormat {
  Unknown, Wav, Mp3, OggVorbis, OggOpus, OggFlac, Flac,
  // Read through FFmpeg: WavCodec is a WAV file in a codec other than integer PCM or float.
  WavCodec, Mp4, Adts, Asf, Aiff, Ape, WavPack, Musepack7, Musepack8, Tta, Dsf, Dff,
  Module,
};

// How many bytes the sniffer wants to see after any ID3v2 tag.
constexpr std::size_t kSniffWindow = 16 * 1024;

// The length of the ID3v2 tag (header, body and footer) at the start of bytes, or 0 when there
// is none. bytes needs at least its first 10 bytes.
std::size_t id3v2TagLength(std::string_view bytes);

// head: the stream's first bytes after any ID3v2 tag (up to kSniffWindow of them); afterId3v2:
// whether such a tag preceded them; contentType: a station's hint, may be empty.
StreamFormat sniffFormat(std::string_view head, bool afterId3v2, std::string_view contentType);

}  // namespace audioengine
