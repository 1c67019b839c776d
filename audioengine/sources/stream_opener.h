// What a name the player passes opens: a local path a file, an "http://" URL a station; then the
// decoder that recognises the content. A file or a station that is a playlist opens its first
// entry that opens, all within the station open's bound; a station found through a station's
// playlist follows that playlist again when its connection is made again.
#pragma once

#include <string>

#include "base/result.h"
#include "base/tag_sink.h"
#include "playback/opened_stream.h"

namespace audioengine {

// A StreamOpener: files through the platform's file reader, stations through the network reader.
Result openStreamByName(const std::string& name, TagSink& tags, OpenedStream& opened);

// The file's name without folder and extension ("C:\Music\Song.mp3" -> "Song"); the title of a
// file that has no title tag.
std::string titleFromPath(const std::string& path);

}  // namespace audioengine
