// A container's metadata as FFmpeg's demuxers hand it out (MP4 atoms, ASF attributes, APEv2,
// AIFF's name and author chunks and its ID3 chunk), under the engine's tag names.
#pragma once

#include "tag_collector.h"

struct AVDictionary;

namespace audioengine {

// metadata holds UTF-8 texts, except where FFmpeg hands on a chunk's bytes as they are (RIFF INFO,
// AIFF's name chunk): those were written in the system code page, 1251 for this player's users.
// A name already collected is not added again.
void addFfmpegMetadata(TagCollector& tags, const AVDictionary* metadata);

}  // namespace audioengine
