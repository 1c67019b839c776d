// The system's AES-128-CBC decryption of whole blocks for segment_cipher.cpp: bcrypt on Windows,
// nettle elsewhere. Padding is left to the caller, the same on both.
#pragma once

#include <cstddef>
#include <memory>

#include "segment_cipher.h"

namespace audioengine::net {

class Aes128CbcChain {
 public:
  // Null when the system refuses the key.
  static std::unique_ptr<Aes128CbcChain> open(const Aes128Block& key, const Aes128Block& iv);
  virtual ~Aes128CbcChain() = default;

  // Decrypts blocks[0, size), a multiple of the block size, in place, the first block chained to
  // the last one of the call before; false when the system's cipher fails.
  virtual bool decrypt(unsigned char* blocks, std::size_t size) = 0;
};

}  // namespace audioengine::net
