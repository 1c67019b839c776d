// The segments of an encrypted HLS stream (EXT-X-KEY METHOD=AES-128): each one AES-128-CBC over
// its whole length with PKCS#7 padding, decrypted as its bytes come off the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace audioengine::net {

class Aes128CbcChain;

// A key or an IV.
using Aes128Block = std::array<uint8_t, 16>;

// One segment's decryption, a piece at a time, in place.
class SegmentDecryptor {
 public:
  static constexpr std::size_t kBlockSize = 16;
  // Room for what finish() still hands out: less than two blocks.
  using Tail = std::array<unsigned char, 2 * kBlockSize>;

  SegmentDecryptor(const Aes128Block& key, const Aes128Block& iv);
  ~SegmentDecryptor();
  SegmentDecryptor(const SegmentDecryptor&) = delete;
  SegmentDecryptor& operator=(const SegmentDecryptor&) = delete;

  // Decrypts the segment's next bytes data[0, size) in place: moves the plain bytes known by now
  // to data's front, in order, and returns their count, at most size. The last block waits inside
  // until finish(), as only the segment's end says it holds the padding; with the part of a block
  // still to come, at most 31 bytes wait.
  std::size_t decrypt(unsigned char* data, std::size_t size);

  // At the segment's end: puts the plain bytes still waiting, padding removed, at tail's front and
  // returns their count; none when the segment was not a whole number of blocks or its padding is
  // wrong (a wrong key shows up as bad padding far more often than not, and the decoder refuses
  // the rest).
  std::optional<std::size_t> finish(Tail& tail);

  // The system refused the key or its cipher failed, or finish() found the segment broken: no
  // more plain bytes come out.
  bool failed() const { return failed_; }

 private:
  bool decryptBlocks(unsigned char* blocks, std::size_t size);
  // Fills the part block from data's front and decrypts it once whole; returns the bytes it took.
  std::size_t completePartBlock(const unsigned char* data, std::size_t size);
  // Moves the plain bytes that may go, of plain_ and then blocks[0, blocksSize) (which lie in
  // data), to data[0, size)'s front, keeps the rest in plain_, and returns how many went.
  std::size_t handOut(unsigned char* data, std::size_t size, const unsigned char* blocks, std::size_t blocksSize);

  std::unique_ptr<Aes128CbcChain> chain_;
  std::array<unsigned char, kBlockSize> partBlock_{};  // encrypted, until the rest of its block comes
  std::size_t partSize_ = 0;
  // Decrypted, not handed out yet: the last block and what did not fit where its piece was.
  std::array<unsigned char, 3 * kBlockSize> plain_{};
  std::size_t plainSize_ = 0;
  bool failed_ = false;
};

// Decrypts a whole segment in place and returns its plain length; none as finish() says.
std::optional<std::size_t> decryptAes128Cbc(const Aes128Block& key, const Aes128Block& iv, unsigned char* data,
                                            std::size_t size);

// The IV of a segment whose key tag gives none: its media sequence number as a 128-bit big-endian
// integer.
Aes128Block ivFromSequence(uint64_t sequence);

}  // namespace audioengine::net
