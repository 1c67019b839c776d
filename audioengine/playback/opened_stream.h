// The seam between playback and what a name opens: the sources layer (files and stations) or a
// test's synthetic sounds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/byte_source.h"
#include "base/data_source.h"
#include "base/result.h"
#include "base/tag_sink.h"

namespace audioengine {

struct OpenedStream {
  // What the decoder reads from; null for a source that reads no bytes (a test's tone).
  std::unique_ptr<ByteSource> bytes;
  std::unique_ptr<DataSource> decoder;
  // The sink the bytes' reader and the decoder report tags into, when the opener put one of its
  // own between them and the sound's (a station's tags are held back until it proves playable);
  // null otherwise. It outlives both.
  std::unique_ptr<TagSink> tagRelay;
  // A file can be opened again to play from its start; a station plays live.
  bool restartable = false;
};

// Opens name, reporting its tags into tags, which outlives the stream.
using StreamOpener = std::function<Result(const std::string& name, TagSink& tags, OpenedStream& opened)>;

}  // namespace audioengine
