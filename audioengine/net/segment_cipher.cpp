#include "segment_cipher.h"

#include <algorithm>
#include <cstring>

#include "segment_cipher_chain.h"

namespace audioengine::net {
namespace {

// The PKCS#7 padding that ends plain[0, size): its length, 1 to a block, each of its bytes that
// length; 0 when the bytes end otherwise.
std::size_t paddingOf(const unsigned char* plain, std::size_t size) {
  if (size < SegmentDecryptor::kBlockSize) return 0;
  const unsigned char length = plain[size - 1];
  if (length > SegmentDecryptor::kBlockSize) return 0;
  const bool whole =
      std::all_of(plain + size - length, plain + size, [length](unsigned char byte) { return byte == length; });
  return whole ? length : 0;
}

}  // namespace

SegmentDecryptor::SegmentDecryptor(const Aes128Block& key, const Aes128Block& iv)
    : chain_(Aes128CbcChain::open(key, iv)), failed_(!chain_) {}

SegmentDecryptor::~SegmentDecryptor() = default;

bool SegmentDecryptor::decryptBlocks(unsigned char* blocks, std::size_t size) {
  failed_ = !chain_->decrypt(blocks, size);
  return !failed_;
}

std::size_t SegmentDecryptor::decrypt(unsigned char* data, std::size_t size) {
  if (failed_ || size == 0) return 0;
  const std::size_t taken = completePartBlock(data, size);
  // The whole blocks after it decrypt where they lie; a part of one at the end waits for its rest.
  unsigned char* blocks = data + taken;
  const std::size_t blocksSize = (size - taken) / kBlockSize * kBlockSize;
  if (failed_ || !decryptBlocks(blocks, blocksSize)) return 0;
  const std::size_t rest = size - taken - blocksSize;
  std::memcpy(partBlock_.data() + partSize_, blocks + blocksSize, rest);
  partSize_ += rest;
  return handOut(data, size, blocks, blocksSize);
}

std::size_t SegmentDecryptor::completePartBlock(const unsigned char* data, std::size_t size) {
  if (partSize_ == 0) return 0;
  const std::size_t taken = std::min(size, kBlockSize - partSize_);
  std::memcpy(partBlock_.data() + partSize_, data, taken);
  partSize_ += taken;
  if (partSize_ == kBlockSize && decryptBlocks(partBlock_.data(), kBlockSize)) {
    std::memcpy(plain_.data() + plainSize_, partBlock_.data(), kBlockSize);
    plainSize_ += kBlockSize;
    partSize_ = 0;
  }
  return taken;
}

std::size_t SegmentDecryptor::handOut(unsigned char* data, std::size_t size, const unsigned char* blocks,
                                      std::size_t blocksSize) {
  // The plain bytes run plain_ then blocks. All but the last block go out, as many as fit.
  const std::size_t plainTotal = plainSize_ + blocksSize;
  const std::size_t out = std::min(size, plainTotal > kBlockSize ? plainTotal - kBlockSize : 0);
  // What stays is set aside first, as the bytes going out overwrite blocks.
  decltype(plain_) kept;
  std::size_t keptSize = 0;
  if (out < plainSize_) {
    keptSize = plainSize_ - out;
    std::memcpy(kept.data(), plain_.data() + out, keptSize);
  }
  const std::size_t blocksOut = std::max(out, plainSize_) - plainSize_;
  std::memcpy(kept.data() + keptSize, blocks + blocksOut, blocksSize - blocksOut);
  keptSize += blocksSize - blocksOut;

  std::memmove(data + plainSize_, blocks, blocksOut);
  std::memcpy(data, plain_.data(), std::min(out, plainSize_));
  plain_ = kept;
  plainSize_ = keptSize;
  return out;
}

std::optional<std::size_t> SegmentDecryptor::finish(Tail& tail) {
  // The segment ends on a whole block, whose end is the padding.
  const std::size_t padding = partSize_ == 0 ? paddingOf(plain_.data(), plainSize_) : 0;
  if (failed_ || padding == 0) {
    failed_ = true;
    return std::nullopt;
  }
  const std::size_t size = plainSize_ - padding;
  std::copy_n(plain_.begin(), size, tail.begin());
  plainSize_ = 0;
  return size;
}

std::optional<std::size_t> decryptAes128Cbc(const Aes128Block& key, const Aes128Block& iv, unsigned char* data,
                                            std::size_t size) {
  SegmentDecryptor decryptor(key, iv);
  const std::size_t front = decryptor.decrypt(data, size);
  SegmentDecryptor::Tail tail;
  const std::optional<std::size_t> tailSize = decryptor.finish(tail);
  if (!tailSize) return std::nullopt;
  std::copy_n(tail.begin(), *tailSize, data + front);
  return front + *tailSize;
}

Aes128Block ivFromSequence(uint64_t sequence) {
  Aes128Block iv{};
  for (auto byte = iv.rbegin(); sequence != 0; ++byte, sequence >>= 8) *byte = static_cast<uint8_t>(sequence);
  return iv;
}

}  // namespace audioengine::net
