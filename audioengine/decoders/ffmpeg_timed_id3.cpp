/*
 * Passes on packets that start with "ID3" and prefixes the others.
 */
#include "ffmpeg_timed_id3.h"

namespace audioengine {

std::string timedId3Tag(std::string_view packet) {
  if (packet.substr(0, 3) == "ID3") return std::string(packet);
  // The explicit length keeps the final zero byte.
  return std::string("ID3\x04\x00", 5).append(packet);
}

}  // namespace audioengine
