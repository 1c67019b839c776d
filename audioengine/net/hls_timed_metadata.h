// Where an HLS segment carries its timed metadata, an ID3 tag: at the start of a packed-audio
// segment (with the segment's timestamp, and perhaps a title), or in the emsg boxes of a
// fragmented MP4 segment. MPEG-TS segments carry theirs in a stream beside the audio, which the
// decoder reads as it demuxes them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace audioengine::net {

// The length of the ID3 tag that starts a packed-audio segment, or 0.
std::size_t leadingId3Length(std::string_view segment);

// The ID3 tags in the top-level emsg boxes of a fragmented MP4 segment, in order.
std::vector<std::string_view> emsgId3Tags(std::string_view segment);

}  // namespace audioengine::net
