/*
 * Checks the two steps that get song titles out of a station's stream: IcyMetadataSplitter
 * separates audio from metadata blocks, and parseStreamTitle reads the title from a block. On the
 * wire, every metaint audio bytes are followed by a length byte, counted in units of 16, and then
 * that much text. splitInPieces feeds such bytes in pieces to one splitter, which keeps its place
 * between calls. It gathers the audio from the return values and the blocks from the callback.
 */
#include "net/icy_metadata.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "loopback_station.h"

namespace audioengine::net {
namespace {

using testing::audioBytes;
using testing::icyInterleave;
using testing::metadataBlock;

struct Split {
  std::string audio;
  std::vector<std::string> blocks;
};

// Splits wire bytes cut into pieces of the given sizes (cycled).
Split splitInPieces(const std::string& wire, std::size_t metaint, const std::vector<std::size_t>& pieces) {
  Split result;
  // The view is copied into a string at once, so nothing depends on the splitter's memory after
  // the callback returns.
  IcyMetadataSplitter splitter(metaint, [&](std::string_view block) { result.blocks.emplace_back(block); });
  std::string bytes = wire;
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    const std::size_t n = std::min(pieces[k % pieces.size()], bytes.size() - at);
    unsigned char* piece = reinterpret_cast<unsigned char*>(&bytes[at]);
    // split moves the audio to the front of the piece and returns its length, which is 0 when the
    // piece held only metadata.
    result.audio.append(reinterpret_cast<char*>(piece), splitter.split(piece, n));
    at += n;
  }
  return result;
}

TEST(IcyMetadataSplitter, StripsExactlyTheMetadataHoweverTheBytesAreCut) {
  // The fixed seed gives the same cuts in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::size_t metaint : {1u, 2u, 16u, 100u, 8192u, 16000u}) {
    const std::string audio = audioBytes(0, 50000);
    std::vector<std::string> blocks;
    std::vector<std::string> expectedTexts;
    for (std::size_t k = 0; k * metaint < audio.size() && k < 300; ++k) {
      if (k % 3 != 1) {
        // A lone zero byte is a block of length 0. It causes no callback, so expectedTexts gets no
        // entry for it.
        blocks.emplace_back(1, '\0');
        continue;
      }
      const std::string text = "StreamTitle='Song " + std::to_string(k) + "';" + std::string(k % 40, 'p');
      blocks.push_back(metadataBlock(text));
      // Drops the length byte but keeps any padding, since the splitter hands over the block
      // untrimmed.
      expectedTexts.push_back(blocks.back().substr(1));
    }
    const std::string wire = icyInterleave(audio, metaint, blocks);
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{wire.size()}, {1}, {7, 1, 4096}, {metaint}, {metaint + 1}}) {
      SCOPED_TRACE("metaint " + std::to_string(metaint) + ", first piece " + std::to_string(pieces[0]));
      const Split split = splitInPieces(wire, metaint, pieces);
      EXPECT_EQ(split.audio, audio);
      EXPECT_EQ(split.blocks, expectedTexts);
    }
    std::vector<std::size_t> randomPieces(64);
    // Between 1 and 3000; a 0 could stop splitInPieces from advancing.
    for (std::size_t& piece : randomPieces) piece = 1 + random() % 3000;
    const Split split = splitInPieces(wire, metaint, randomPieces);
    EXPECT_EQ(split.audio, audio);
    EXPECT_EQ(split.blocks, expectedTexts);
  }
}

TEST(IcyMetadataSplitter, PassesAStreamWithoutMetadataThrough) {
  const std::string audio = audioBytes(3, 10000);
  // A metaint of 0 means the stream carries no metadata, so no byte may be taken for a length.
  const Split split = splitInPieces(audio, 0, {333});
  EXPECT_EQ(split.audio, audio);
  EXPECT_TRUE(split.blocks.empty());
}

TEST(IcyMetadataSplitter, TakesTheLargestBlockWhole) {
  // The length byte 0xff stands for 255 * 16 = 4080 bytes, the most one block can hold. In pieces
  // of 5 it is spread over 817 calls and must still arrive as one block.
  const std::string text(255 * 16, 'z');
  const std::string wire = "ab" + std::string(1, '\xff') + text + "cd";
  const Split split = splitInPieces(wire, 2, {5});
  EXPECT_EQ(split.audio, "abcd");
  ASSERT_EQ(split.blocks.size(), 1u);
  EXPECT_EQ(split.blocks[0], text);
}

// A quoted title ends at "';" and not at the first quote, which keeps "Guns N' Roses" whole.
// Without that ending it runs to the NUL padding or the end of the block, less a closing quote. An
// empty title is a value of its own, different from nullopt for a block without the key.
TEST(StreamTitle, ParsesTitlesAsStationsSendThem) {
  using namespace std::string_literals;
  const struct {
    // A std::string, so that rows with the s suffix keep their inner NULs; a plain literal would
    // be cut at the first one.
    std::string block;
    std::optional<std::string> title;
  } cases[] = {
      {"StreamTitle='Artist - Title';", "Artist - Title"},
      {"StreamTitle='Artist - Title';StreamUrl='http://x/';\0\0\0\0"s, "Artist - Title"},
      {"StreamTitle='Guns N' Roses - Sweet Child O' Mine';StreamUrl='';", "Guns N' Roses - Sweet Child O' Mine"},
      {"StreamTitle='Don't Stop 'Til You Get Enough';", "Don't Stop 'Til You Get Enough"},
      {"StreamTitle='''Quoted''';", "''Quoted''"},
      {"StreamTitle='No terminator'\0\0\0"s, "No terminator"},
      {"StreamTitle='Cut off", "Cut off"},
      {"StreamTitle='';", ""},
      {"StreamTitle=Bare;StreamUrl='x';", "Bare"},
      {"StreamUrl='http://x/';StreamTitle='Second field';", "Second field"},
      {"streamtitle='lower case';", "lower case"},
      {"StreamTitle='\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe';", "\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe"},
      {"StreamTitle='Before NUL\0after';"s, "Before NUL"},
      {"StreamUrl='http://x/';", std::nullopt},
      {"XStreamTitle='not a key';", std::nullopt},
      {""s, std::nullopt},
      {"\0\0\0StreamTitle='after padding';"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(parseStreamTitle(c.block), c.title);
  }
}

}  // namespace
}  // namespace audioengine::net
