// The hand-written RIFF chunk parser and sample reader, fed arbitrary bytes as a file or as a
// stream that cannot seek and arrives in small reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "base/tag_list.h"
#include "memory_byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool seekable = (data[0] & 1) != 0;
  const std::size_t maxChunk = data[0] >> 1;  // 0: any size
  audioengine::MemoryByteSource bytes(std::string(reinterpret_cast<const char*>(data + 1), size - 1), seekable,
                                      maxChunk);
  audioengine::TagList list;
  audioengine::TagCollector tags(list);
  std::unique_ptr<audioengine::DataSource> source = audioengine::openWav(bytes, tags);
  if (!source) return 0;
  tags.reportOpened("fallback");
  std::vector<float> buffer;
  for (int reads = 0; reads < 64; ++reads) {
    if (source->channels() <= 0 || source->sampleRate() <= 0) __builtin_trap();
    buffer.resize(512 * static_cast<std::size_t>(source->channels()));
    if (source->read(buffer.data(), 512).ended) break;
    for (float sample : buffer) {
      if (!(sample >= -1.0f && sample <= 1.0f)) __builtin_trap();  // the WAV reader clamps
    }
  }
  return 0;
}
