// A packet of the timed-ID3 stream that FFmpeg's MPEG-TS demuxer finds beside the audio (HLS
// stations send titles so) as the ID3 tag it carries.
#pragma once

#include <string>
#include <string_view>

namespace audioengine {

// FFmpeg 5 takes the first five bytes of every packet of such a stream for the header of a
// metadata access unit, which only packets sent under the metadata stream id have; HLS sends the
// tags as private stream 1, so their "ID3" and version are gone. A packet that does not start
// with "ID3" gets them back, as v2.4, the version of HLS timed metadata (a v2.3 tag's frames of
// less than 128 bytes read alike).
std::string timedId3Tag(std::string_view packet);

}  // namespace audioengine
