// Writes the decoders' fuzz seed of MPEG-TS with a timed-ID3 stream beside its audio, as HLS
// stations send titles: the ADTS frames of IN, a title before the first and another halfway.
//   timed_id3_seed IN.aac OUT.ts
#include <fstream>
#include <iterator>
#include <string>

#include "transport_stream_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string adts(std::istreambuf_iterator<char>(in), {});
  std::size_t frames = 0;
  for (std::size_t at = 0, length; (length = audioengine::testing::adtsFrameLength(adts, at)) != 0; at += length) {
    ++frames;
  }
  audioengine::testing::TransportStreamWriter stream;
  stream.tables();
  uint64_t pts = 126000;
  std::size_t frame = 0;
  for (std::size_t at = 0, length; (length = audioengine::testing::adtsFrameLength(adts, at)) != 0; at += length) {
    if (frame == 0 || frame == frames / 2) {
      stream.timedId3(audioengine::testing::timedTag(frame == 0 ? "Группа" : "Second", "Кино"), pts);
    }
    stream.audio(std::string_view(adts).substr(at, length), pts);
    pts += 1024 * 90000 / 44100;
    ++frame;
  }
  std::ofstream(argv[2], std::ios::binary) << stream.take();
  return frames == 0 ? 1 : 0;
}
