// Internet radio: an "http://host[:port]/path" station as a ByteSource. The connection's headers
// become the sound's first tags; the station's in-band titles update the "StreamTitle" tag while it
// plays. Only audio bytes reach the decoder.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/byte_source.h"
#include "base/tag_sink.h"
#include "net_error.h"

namespace audioengine {

struct NetOptions {
  // The time allowed for connecting, every redirect, the headers and the first buffered audio.
  std::chrono::milliseconds timeout{5000};
  // Reading starts once this much audio is buffered (estimated from the station's bit rate).
  std::chrono::milliseconds startBuffer{500};
  // A station that sends nothing for this long while we wait for it counts as dropped.
  std::chrono::milliseconds idleTimeout{15000};
  // Audio buffered ahead of the decoder; a stream that is not read stops reading the socket once
  // this is full.
  std::size_t bufferBytes = 128 * 1024;
};

// A station's audio. Until openingDone(), a read waits for audio no later than the open's deadline
// and, finding none by then, ends the stream: a station that stalls while its decoder is being
// opened fails the open within the timeout. After it, a read waits out a stall.
class StationByteSource : public ByteSource {
 public:
  virtual void openingDone() = 0;
};

// Connects and reads the response headers (following redirects), reports the header tags to tags
// and returns while a reader thread buffers the audio; tags must outlive the returned source. Returns
// null, and the reason in *error when given, when the station cannot be played.
std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         NetError* error = nullptr);
std::unique_ptr<StationByteSource> openNetworkByteSource(const std::string& url, TagSink& tags,
                                                         const NetOptions& options, NetError* error = nullptr);

}  // namespace audioengine
