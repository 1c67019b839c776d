// gzip-compressed data inflated a piece at a time, so that the whole of it need never be in
// memory twice; a few kilobytes of a hostile file can claim gigabytes.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string_view>

namespace audioengine {

bool isGzip(std::string_view bytes);

class GzipInflater {
 public:
  // compressed must outlive the inflater.
  explicit GzipInflater(std::string_view compressed);
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // Up to size more bytes of what the stream inflates to; fewer only at its end or at a fault (a
  // cut or damaged stream yields what inflated before it).
  std::size_t read(char* out, std::size_t size);

 private:
  z_stream stream_{};
  bool open_ = false;
};

// How many bytes compressed inflates to, counting no further than limit.
std::size_t inflatedSize(std::string_view compressed, std::size_t limit);

}  // namespace audioengine
