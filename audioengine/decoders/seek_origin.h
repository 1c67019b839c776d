// The decoder libraries seek as fseek does, from SEEK_SET, SEEK_CUR or SEEK_END.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/byte_source.h"

namespace audioengine {

// Moves bytes to offset from whence; the new absolute offset, or -1 when bytes cannot get there.
inline int64_t seekFrom(ByteSource& bytes, int64_t offset, int whence) {
  if (!bytes.seekable()) return -1;
  int64_t target = offset;
  if (whence == SEEK_CUR) target += bytes.tell();
  if (whence == SEEK_END) target += bytes.size();
  return target >= 0 && bytes.seek(target) ? target : -1;
}

}  // namespace audioengine
