// SHOUTcast/Icecast in-band metadata: after every metaint audio bytes the station sends one length
// byte (times 16) and that many metadata bytes, e.g. "StreamTitle='Artist - Title';" padded with
// NULs. The splitter takes the metadata out, so the decoder sees audio only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace audioengine::net {

class IcyMetadataSplitter {
 public:
  using MetadataHandler = std::function<void(std::string_view block)>;

  // metaint 0: the stream carries no metadata and passes through unchanged. onMetadata gets every
  // non-empty block, whole, however the bytes were cut into pieces.
  IcyMetadataSplitter(std::size_t metaint, MetadataHandler onMetadata);

  // Moves the audio bytes among data[0, size) to its front, in order, and returns their count.
  std::size_t split(unsigned char* data, std::size_t size);

 private:
  enum class Part { Audio, Length, Metadata };

  std::size_t metaint_;
  MetadataHandler onMetadata_;
  Part part_ = Part::Audio;
  std::size_t audioLeft_;
  std::size_t metadataLeft_ = 0;
  std::string metadata_;
};

// The title in a metadata block: the text between "StreamTitle='" and the first "';" (titles have
// apostrophes of their own), or up to the last apostrophe when the station leaves out the ";".
// Null when the block has no StreamTitle.
std::optional<std::string> parseStreamTitle(std::string_view block);

}  // namespace audioengine::net
