// What a name the player passes opens: a local path a file, an "http://" or "https://" URL a
// station; then the decoder that recognises the content. A file or a station that is a playlist
// opens its first entry that opens, all within the station open's bound; a station's reconnects
// take the same road as its open.
#pragma once

#include <string>

#include "base/result.h"
#include "base/tag_sink.h"
#include "net/net_byte_source.h"
#include "playback/opened_stream.h"

namespace audioengine {

// Opens name, stations with options.
Result openStreamByName(const std::string& name, const NetOptions& options, TagSink& tags, OpenedStream& opened);

// The StreamOpener of a system whose stations open with options.
StreamOpener streamOpener(NetOptions options);

// The file's name without folder and extension ("C:\Music\Song.mp3" -> "Song"); the title of a
// file that has no title tag.
std::string titleFromPath(const std::string& path);

}  // namespace audioengine
