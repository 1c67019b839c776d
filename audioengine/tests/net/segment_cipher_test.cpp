#include "net/segment_cipher.h"

#include <gnutls/crypto.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace audioengine::net {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

Aes128Block blockFromHex(const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  Aes128Block block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt: four blocks, no padding.
const Aes128Block kNistKey = blockFromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Aes128Block kNistIv = blockFromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kNistPlain = fromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kNistCipher = fromHex(
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

// Another implementation's CBC, GnuTLS's, over whole blocks.
Bytes encryptBlocks(const Aes128Block& key, const Aes128Block& iv, Bytes blocks) {
  gnutls_datum_t keyDatum{const_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
  gnutls_datum_t ivDatum{const_cast<unsigned char*>(iv.data()), static_cast<unsigned>(iv.size())};
  gnutls_cipher_hd_t cipher = nullptr;
  EXPECT_EQ(gnutls_cipher_init(&cipher, GNUTLS_CIPHER_AES_128_CBC, &keyDatum, &ivDatum), 0);
  EXPECT_EQ(gnutls_cipher_encrypt(cipher, blocks.data(), blocks.size()), 0);
  gnutls_cipher_deinit(cipher);
  return blocks;
}

// A segment as a server sends it: the plain bytes and their PKCS#7 padding, encrypted.
Bytes encryptSegment(const Aes128Block& key, const Aes128Block& iv, Bytes plain) {
  const std::size_t padding = SegmentDecryptor::kBlockSize - plain.size() % SegmentDecryptor::kBlockSize;
  plain.insert(plain.end(), padding, static_cast<unsigned char>(padding));
  return encryptBlocks(key, iv, plain);
}

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// The segment through one decryptor, cut into pieces of the given sizes (cycled); none as its
// finish() says. Checks on the way that no piece gives out more than it brought, nor keeps more
// than 31 bytes back.
std::optional<Bytes> decryptInPieces(const Aes128Block& key, const Aes128Block& iv, Bytes segment,
                                     const std::vector<std::size_t>& pieces) {
  SegmentDecryptor decryptor(key, iv);
  Bytes plain;
  std::size_t at = 0;
  for (std::size_t k = 0; at < segment.size(); ++k) {
    const std::size_t size = std::min(pieces[k % pieces.size()], segment.size() - at);
    const std::size_t out = decryptor.decrypt(segment.data() + at, size);
    EXPECT_LE(out, size);
    plain.insert(plain.end(), segment.begin() + at, segment.begin() + at + out);
    at += size;
    EXPECT_LE(at - plain.size(), 31u) << "after " << at << " bytes";
  }
  SegmentDecryptor::Tail tail;
  const std::optional<std::size_t> tailSize = decryptor.finish(tail);
  if (!tailSize) return std::nullopt;
  plain.insert(plain.end(), tail.begin(), tail.begin() + *tailSize);
  return plain;
}

std::optional<Bytes> decryptWhole(const Aes128Block& key, const Aes128Block& iv, Bytes segment) {
  const std::optional<std::size_t> size = decryptAes128Cbc(key, iv, segment.data(), segment.size());
  if (!size) return std::nullopt;
  segment.resize(*size);
  return segment;
}

TEST(SegmentCipher, DecryptsTheNistVectorWithAPaddingBlockAfterIt) {
  const Bytes segment = encryptSegment(kNistKey, kNistIv, kNistPlain);
  ASSERT_EQ(segment.size(), kNistCipher.size() + 16);
  ASSERT_EQ(Bytes(segment.begin(), segment.begin() + kNistCipher.size()), kNistCipher);

  EXPECT_EQ(decryptWhole(kNistKey, kNistIv, segment), kNistPlain);
  EXPECT_EQ(decryptInPieces(kNistKey, kNistIv, segment, {7}), kNistPlain);
}

TEST(SegmentCipher, HoldsTheLastBlockBackForItsPaddingAndRefusesOneThatIsNone) {
  // The vector's last plain block ends in 0x10 but is not sixteen of them.
  SegmentDecryptor decryptor(kNistKey, kNistIv);
  Bytes segment = kNistCipher;
  ASSERT_EQ(decryptor.decrypt(segment.data(), segment.size()), 48u);
  EXPECT_EQ(Bytes(segment.begin(), segment.begin() + 48), Bytes(kNistPlain.begin(), kNistPlain.begin() + 48));

  SegmentDecryptor::Tail tail;
  EXPECT_EQ(decryptor.finish(tail), std::nullopt);
  EXPECT_TRUE(decryptor.failed());
  Bytes more = kNistCipher;
  EXPECT_EQ(decryptor.decrypt(more.data(), more.size()), 0u);
}

TEST(SegmentCipher, RefusesPaddingOfNoBytesOrMoreThanABlock) {
  // Blocks of nothing but the byte: they would pass for its padding but for its value.
  for (const std::size_t length : {0u, 17u, 255u}) {
    const Bytes plain((std::max<std::size_t>(length, 16) + 15) / 16 * 16, static_cast<unsigned char>(length));
    const Bytes segment = encryptBlocks(kNistKey, kNistIv, plain);
    EXPECT_EQ(decryptWhole(kNistKey, kNistIv, segment), std::nullopt) << length;
    // So that 31 bytes wait for the end, all of them the byte.
    EXPECT_EQ(decryptInPieces(kNistKey, kNistIv, segment, {segment.size() - 1, 1}), std::nullopt) << length;
  }
}

TEST(SegmentCipher, PiecesOfEverySizeGiveWhatTheWholeSegmentGives) {
  const Aes128Block key = blockFromHex("000102030405060708090a0b0c0d0e0f");
  const Aes128Block iv = ivFromSequence(0);
  // Every padding length, and plain bytes of one block, of a few, and of many.
  for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 100u, 1000u}) {
    const Bytes plain = randomBytes(length, static_cast<unsigned>(length));
    const Bytes segment = encryptSegment(key, iv, plain);
    ASSERT_EQ(decryptWhole(key, iv, segment), plain) << length << " bytes";
    for (std::size_t piece = 1; piece <= segment.size(); ++piece) {
      ASSERT_EQ(decryptInPieces(key, iv, segment, {piece}), plain) << length << " bytes in pieces of " << piece;
    }
  }
  // A long segment as a network delivers it: pieces of any size, an empty one among them.
  const Bytes plain = randomBytes(256 * 1024 + 5, 1);
  const Bytes segment = encryptSegment(key, iv, plain);
  std::mt19937 random(2);
  std::vector<std::size_t> pieces(500);
  for (std::size_t& piece : pieces) piece = random() % 3000;
  EXPECT_EQ(decryptInPieces(key, iv, segment, pieces), plain);
  EXPECT_EQ(decryptInPieces(key, iv, segment, {1, 31, 0, 16, 15, 17, 2}), plain);
}

TEST(SegmentCipher, AWrongKeyShowsAsBadPadding) {
  const Aes128Block key = blockFromHex("00112233445566778899aabbccddeeff");
  const Aes128Block iv = ivFromSequence(7);
  const Bytes plain = randomBytes(188 * 100, 3);
  const Bytes segment = encryptSegment(key, iv, plain);
  ASSERT_EQ(decryptWhole(key, iv, segment), plain);
  // The last plain byte of a wrong key is about random: 1 in 256 passes for a byte of padding.
  int passed = 0;
  for (int flipped = 0; flipped < 256; ++flipped) {
    Aes128Block wrong = key;
    wrong[flipped % 16] ^= static_cast<uint8_t>(1 + flipped / 16);
    if (decryptWhole(wrong, iv, segment)) ++passed;
  }
  EXPECT_LE(passed, 4);
}

TEST(SegmentCipher, RefusesASegmentThatIsNotWholeBlocks) {
  const Aes128Block key = blockFromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes segment = encryptSegment(key, kNistIv, randomBytes(100, 4));
  for (const std::size_t cut : {1u, 15u, 16u + 1u}) {
    const Bytes truncated(segment.begin(), segment.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(decryptWhole(key, kNistIv, truncated), std::nullopt) << cut;
    EXPECT_EQ(decryptInPieces(key, kNistIv, truncated, {5}), std::nullopt) << cut;
  }
  // Whole blocks that end in good padding, but bytes after them.
  Bytes overlong = segment;
  overlong.insert(overlong.end(), 5, 0);
  EXPECT_EQ(decryptWhole(key, kNistIv, overlong), std::nullopt);
  EXPECT_EQ(decryptWhole(key, kNistIv, {}), std::nullopt);
}

TEST(SegmentCipher, TheIvOfASequenceNumberIsItsBigEndianValue) {
  EXPECT_EQ(ivFromSequence(0), Aes128Block{});
  EXPECT_EQ(ivFromSequence(0x0102030405060708), blockFromHex("00000000000000000102030405060708"));
  EXPECT_EQ(ivFromSequence(UINT64_MAX), blockFromHex("0000000000000000ffffffffffffffff"));
  // A segment encrypted with its sequence number's IV decrypts with it, and not with the next one's.
  const Bytes plain = randomBytes(500, 5);
  const Bytes segment = encryptSegment(kNistKey, ivFromSequence(41), plain);
  EXPECT_EQ(decryptWhole(kNistKey, ivFromSequence(41), segment), plain);
  EXPECT_NE(decryptWhole(kNistKey, ivFromSequence(42), segment), plain);
}

}  // namespace
}  // namespace audioengine::net
