// Decrypts an encrypted HLS segment file through the engine's decryptor, the system's bcrypt under
// it, feeding it pieces of the given size, and writes the plain bytes out. Exits 0 when the
// segment decrypted, 1 when it was refused, 2 on bad arguments or files.
//   segment_decrypt.exe KEY-HEX IV-HEX SEGMENT PLAIN PIECE-SIZE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "net/segment_cipher.h"

namespace {

using audioengine::net::Aes128Block;
using audioengine::net::SegmentDecryptor;

std::optional<Aes128Block> blockFromHex(const std::string& hex) {
  Aes128Block block{};
  if (hex.size() != 2 * block.size()) return std::nullopt;
  for (std::size_t i = 0; i < block.size(); ++i) {
    char* end = nullptr;
    const std::string pair = hex.substr(2 * i, 2);
    block[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (*end != '\0') return std::nullopt;
  }
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Aes128Block> key = argc == 6 ? blockFromHex(argv[1]) : std::nullopt;
  const std::optional<Aes128Block> iv = argc == 6 ? blockFromHex(argv[2]) : std::nullopt;
  const unsigned long piece = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 0;
  std::ifstream in(argc == 6 ? argv[3] : "", std::ios::binary);
  if (!key || !iv || piece == 0 || !in) {
    std::fprintf(stderr, "usage: segment_decrypt KEY-HEX IV-HEX SEGMENT PLAIN PIECE-SIZE\n");
    return 2;
  }
  std::vector<unsigned char> segment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  SegmentDecryptor decryptor(*key, *iv);
  std::vector<unsigned char> plain;
  for (std::size_t at = 0; at < segment.size(); at += piece) {
    const std::size_t size = std::min<std::size_t>(piece, segment.size() - at);
    const std::size_t out = decryptor.decrypt(segment.data() + at, size);
    plain.insert(plain.end(), segment.begin() + at, segment.begin() + at + out);
  }
  SegmentDecryptor::Tail tail;
  const std::optional<std::size_t> tailSize = decryptor.finish(tail);
  if (!tailSize) {
    std::printf("refused\n");
    return 1;
  }
  plain.insert(plain.end(), tail.begin(), tail.begin() + *tailSize);
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  return out ? 0 : 2;
}
