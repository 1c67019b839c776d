#include <nettle/aes.h>
#include <nettle/cbc.h>

#include "segment_cipher_chain.h"

namespace audioengine::net {
namespace {

// cbc_decrypt takes the block cipher as a plain function of an untyped context.
void decryptAesBlocks(const void* aes, size_t size, uint8_t* out, const uint8_t* in) {
  aes128_decrypt(static_cast<const aes128_ctx*>(aes), size, out, in);
}

class NettleChain final : public Aes128CbcChain {
 public:
  NettleChain(const Aes128Block& key, const Aes128Block& iv) : chained_(iv) {
    aes128_set_decrypt_key(&aes_, key.data());
  }

  // cbc_decrypt leaves the last encrypted block in chained_ for the next call.
  bool decrypt(unsigned char* blocks, std::size_t size) override {
    cbc_decrypt(&aes_, decryptAesBlocks, AES_BLOCK_SIZE, chained_.data(), size, blocks, blocks);
    return true;
  }

 private:
  aes128_ctx aes_;
  Aes128Block chained_;
};

}  // namespace

std::unique_ptr<Aes128CbcChain> Aes128CbcChain::open(const Aes128Block& key, const Aes128Block& iv) {
  return std::make_unique<NettleChain>(key, iv);
}

}  // namespace audioengine::net
