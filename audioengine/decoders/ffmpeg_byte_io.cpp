/*
 * Connects a ByteSource to an FFmpeg I/O context through two callbacks that receive the source as
 * their opaque pointer. The context does not own the source, only its buffer, which the deleter
 * releases with it.
 */
#include "ffmpeg_byte_io.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <climits>

#include "seek_origin.h"

namespace audioengine {
namespace {

constexpr int kBufferSize = 32 * 1024;

int readPacket(void* opaque, uint8_t* buffer, int size) {
  if (size <= 0) return 0;
  const std::size_t n = static_cast<ByteSource*>(opaque)->read(buffer, static_cast<std::size_t>(size));
  // A ByteSource ends with 0, but FFmpeg expects AVERROR_EOF from a read callback at the end.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  ByteSource& bytes = *static_cast<ByteSource*>(opaque);
  // AVSEEK_SIZE asks for the length without moving; a negative size means it is unknown.
  if (whence & AVSEEK_SIZE) return bytes.size() >= 0 ? bytes.size() : AVERROR(ENOSYS);
  const int64_t at = seekFrom(bytes, offset, whence & ~AVSEEK_FORCE);
  return at >= 0 ? at : AVERROR(EIO);
}

}  // namespace

void AvioContextDeleter::operator()(AVIOContext* context) const {
  if (context == nullptr) return;
  // FFmpeg may have replaced the buffer allocated at creation, so the context's current one is
  // freed, and before the context that points to it.
  av_freep(&context->buffer);
  avio_context_free(&context);
}

AvioContextPtr makeByteSourceIo(ByteSource& bytes) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kBufferSize, 0, &bytes, readPacket, nullptr,
                                            bytes.seekable() ? seekTo : nullptr);
  if (context == nullptr) {
    // No context has taken the buffer over yet, so it is freed here.
    av_free(buffer);
    return nullptr;
  }
  context->seekable = bytes.seekable() ? AVIO_SEEKABLE_NORMAL : 0;
  return AvioContextPtr(context);
}

}  // namespace audioengine
