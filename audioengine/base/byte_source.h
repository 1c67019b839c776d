// Where a stream's encoded bytes come from: a local file or a network connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audioengine {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Blocks until at least one byte is available, then copies up to size bytes. Returns 0 only at
  // the end of the data, on an error, or once the source has been closed.
  virtual std::size_t read(void* buffer, std::size_t size) = 0;

  virtual bool seekable() const = 0;
  // Absolute byte offset; only meaningful when seekable().
  virtual bool seek(int64_t offset) = 0;
  virtual int64_t tell() const = 0;
  // Total size in bytes, or -1 when unknown (network streams).
  virtual int64_t size() const = 0;

  // Makes every blocked and later read return 0 at once (releasing a network stream must not wait
  // for the station). Safe to call from another thread than the reader's.
  virtual void close() {}

  // A hint about the format, e.g. the Content-Type a station sent; empty when there is none.
  virtual std::string contentType() const { return {}; }
};

// Reads until size bytes have come or the source has ended; returns how many came.
inline std::size_t readFully(ByteSource& source, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = source.read(bytes + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace audioengine
