// FFmpeg's demuxers read through our ByteSource, so that file names in any code page and network
// streams work alike: a custom I/O context whose callbacks are the source's read and seek.
#pragma once

#include <memory>

#include "base/byte_source.h"

struct AVIOContext;

namespace audioengine {

struct AvioContextDeleter {
  void operator()(AVIOContext* context) const;
};
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;

// Reads from bytes, which must outlive the context. Seeks only when bytes can.
AvioContextPtr makeByteSourceIo(ByteSource& bytes);

}  // namespace audioengine
