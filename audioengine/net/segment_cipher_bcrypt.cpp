/*
 * Decrypts AES-128-CBC blocks in place through Windows' bcrypt functions, called by way of the
 * table bcryptFunctions() returns. The factory creates a chain, opens it with the key and hands it
 * out only if both worked. Each decrypt() then starts from the chaining block the previous call
 * left, so a segment's pieces must come in order.
 */
#include "system_crypto_win32.h"

#include <algorithm>
#include <vector>

#include "segment_cipher_chain.h"

namespace audioengine::net {
namespace {

class BcryptChain final : public Aes128CbcChain {
 public:
  BcryptChain(const BcryptFunctions& bcrypt, const Aes128Block& iv) : bcrypt_(bcrypt), chained_(iv) {}
  // Runs while keyObject_ still exists, so the key is destroyed before its memory goes. The null
  // checks cover an open() that stopped partway.
  ~BcryptChain() override {
    if (key_) bcrypt_.destroyKey(key_);
    if (algorithm_) bcrypt_.closeAlgorithmProvider(algorithm_, 0);
  }
  BcryptChain(const BcryptChain&) = delete;
  BcryptChain& operator=(const BcryptChain&) = delete;

  bool open(const Aes128Block& key);
  bool decrypt(unsigned char* blocks, std::size_t size) override;

 private:
  const BcryptFunctions& bcrypt_;
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
  // The memory behind key_: it must not be resized or freed while that handle is in use.
  std::vector<UCHAR> keyObject_;
  // The encrypted block that the next call's first block chains to; the segment's IV to begin
  // with.
  Aes128Block chained_;
};

bool BcryptChain::open(const Aes128Block& key) {
  if (!BCRYPT_SUCCESS(bcrypt_.openAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
  static const wchar_t kCbc[] = BCRYPT_CHAIN_MODE_CBC;
  if (!BCRYPT_SUCCESS(bcrypt_.setProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kCbc)), sizeof(kCbc), 0))) {
    return false;
  }
  // Vista wants the key object's memory from the caller; later systems would allocate it.
  DWORD objectSize = 0;
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(bcrypt_.getProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize),
                                          sizeof(objectSize), &written, 0))) {
    return false;
  }
  keyObject_.resize(objectSize);
  return BCRYPT_SUCCESS(bcrypt_.generateSymmetricKey(algorithm_, &key_, keyObject_.data(), objectSize,
                                                     const_cast<PUCHAR>(key.data()), key.size(), 0));
}

bool BcryptChain::decrypt(unsigned char* blocks, std::size_t size) {
  // Without a block there is no last one to keep: the copy below would read 16 bytes before
  // blocks. SegmentDecryptor passes 0 when a piece completes no block.
  if (size == 0) return true;
  // The next call chains from this one's last encrypted block, kept before the decryption
  // overwrites it: whether BCryptDecrypt updates the IV it is given differs between systems.
  Aes128Block next;
  std::copy_n(blocks + size - next.size(), next.size(), next.begin());
  Aes128Block iv = chained_;
  ULONG written = 0;
  const NTSTATUS status = bcrypt_.decrypt(key_, blocks, static_cast<ULONG>(size), nullptr, iv.data(), iv.size(), blocks,
                                          static_cast<ULONG>(size), &written, 0);
  chained_ = next;
  return BCRYPT_SUCCESS(status) && written == size;
}

}  // namespace

std::unique_ptr<Aes128CbcChain> Aes128CbcChain::open(const Aes128Block& key, const Aes128Block& iv) {
  const BcryptFunctions* bcrypt = bcryptFunctions();
  if (!bcrypt) return nullptr;
  auto chain = std::make_unique<BcryptChain>(*bcrypt, iv);
  // Dropping the chain here releases the provider if open() had got that far.
  if (!chain->open(key)) return nullptr;
  return chain;
}

}  // namespace audioengine::net
