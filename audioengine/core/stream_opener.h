// Turns a name the player passes (a local path or an "http://" URL) into a decoder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "byte_source.h"
#include "data_source.h"
#include "result.h"
#include "tag_list.h"

namespace audioengine {

struct OpenedStream {
  std::unique_ptr<DataSource> data;
  ByteSource* bytes = nullptr;  // what data reads from; owned by data
  // A file can be opened again to play from its start; a station plays live.
  bool restartable = false;
};

// Opens name, adding the stream's tags to tags (which must outlive the stream).
using StreamOpener = std::function<Result(const std::string& name, TagList& tags, OpenedStream& opened)>;

// Files through openFileByteSource, "http://" stations through the network reader, then the
// decoder that recognises the content.
Result openStreamByName(const std::string& name, TagList& tags, OpenedStream& opened);

// The file's name without folder and extension ("C:\Music\Song.mp3" -> "Song"); the title of a
// file that has no title tag.
std::string titleFromPath(const std::string& path);

}  // namespace audioengine
