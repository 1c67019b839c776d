// Arbitrary bytes through the whole decode path: sniffing, every decoder, tags, reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/tag_list.h"
#include "decoders/midi_synth.h"
#include "decoders/open_data_source.h"
#include "memory_byte_source.h"

// MIDI inputs reach the synthesizer too: the build lays out the freepats bank for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  audioengine::setMidiBankFolder(ZVONLET_MIDI_BANK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool network = (data[0] & 1) != 0;
  audioengine::RewindingByteSource bytes(std::make_unique<audioengine::MemoryByteSource>(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1), !network, network ? (data[0] >> 1) + 1 : 0));
  audioengine::TagList tags;
  std::unique_ptr<audioengine::DataSource> source =
      audioengine::openDataSource(bytes, tags, network ? "" : "fallback");
  if (!source) return 0;
  audioengine::TagList::View view;
  for (std::size_t i = 0; tags.get(i, view); ++i) {
    if (view.dataLength == 0 || view.data[view.dataLength - 1] != '\0') __builtin_trap();
  }
  std::vector<float> buffer;
  // Enough to cross into later frames and links, bounded so that each input stays quick.
  std::size_t total = 0;
  for (int reads = 0; reads < 256 && total < (1u << 20); ++reads) {
    const int channels = source->channels();
    const int rate = source->sampleRate();
    if (channels <= 0 || channels > 8 || rate <= 0) __builtin_trap();
    buffer.resize(1024 * static_cast<std::size_t>(channels));
    const audioengine::DecodedFrames got = source->read(buffer.data(), 1024);
    if (got.ended) break;
    if (got.count > 1024) __builtin_trap();
    // Nothing yet only with a new format: reading again must bring frames or the end.
    if (got.count == 0 && channels == source->channels() && rate == source->sampleRate()) __builtin_trap();
    total += got.count;
  }
  return 0;
}
