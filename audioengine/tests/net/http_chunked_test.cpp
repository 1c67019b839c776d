/*
 * Runs chunked transfer coding through ChunkedDecoder and checks the body that comes out and the
 * state it ends in. Each test goes through decodeInPieces, which cuts the wire bytes into pieces,
 * lets the decoder work on each in place and collects the body bytes it leaves at the front.
 * Feeding stops as soon as the state is no longer Body. The same wire is often run with several
 * cuts, because the decoder has to carry its position in a size line, data or trailer from one
 * call to the next.
 */
#include "net/http_chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_station.h"
#include "net/http_response.h"

namespace audioengine::net {
namespace {

using testing::audioBytes;
using testing::chunkedBody;

struct Decoded {
  std::string body;
  ChunkedDecoder::State state;
  std::size_t consumedBeforeEnd = 0;  // input bytes fed until the state left Body
};

// Decodes wire cut into pieces of the given sizes (cycled).
Decoded decodeInPieces(const std::string& wire, const std::vector<std::size_t>& pieces) {
  Decoded result;
  ChunkedDecoder decoder;
  // Decoding overwrites its input, so it works on a copy and the caller can run the same wire
  // again with other pieces.
  std::string bytes = wire;
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size() && decoder.state() == ChunkedDecoder::State::Body; ++k) {
    // Sizes repeat, so {2, 7} cuts 2, 7, 2, 7 and so on, and the last piece is shortened to what
    // is left. The list must not be empty or hold a 0, which could keep the loop from advancing.
    const std::size_t n = std::min(pieces[k % pieces.size()], bytes.size() - at);
    unsigned char* piece = reinterpret_cast<unsigned char*>(&bytes[at]);
    // The arguments are evaluated before append runs, so it reads the piece after decode has moved
    // the body bytes to its front.
    result.body.append(reinterpret_cast<char*>(piece), decoder.decode(piece, n));
    at += n;
  }
  result.state = decoder.state();
  // Counts whole pieces, so it marks the exact end of the body only with pieces of one byte.
  result.consumedBeforeEnd = at;
  return result;
}

TEST(ChunkedDecoder, YieldsTheBodyHoweverChunksAndPiecesFall) {
  const std::string body = audioBytes(3, 40000);
  const struct {
    const char* name;
    std::string wire;
  } cases[] = {
      {"one chunk", chunkedBody(body, {body.size()})},
      {"FFmpeg-sized chunks", chunkedBody(body, {4096})},
      {"tiny chunks", chunkedBody(body, {1, 2, 3})},
      {"uneven chunks", chunkedBody(body, {1000, 17, 8191})},
      {"extensions", chunkedBody(body, {999}, ";name=value;flag")},
      {"blank before extensions", chunkedBody(body, {1234}, " \t;x=\"quoted ; text\"")},
      {"trailers", chunkedBody(body, {5000}, "", "Expires: never\r\nX-Other: 1\r\n")},
  };
  for (const auto& c : cases) {
    // The cuts fall inside size lines, extensions, data and trailers. A chunk of 4096 bytes with
    // the size line "1000\r\n" and its closing line end is 4096 + 8 bytes, so the last choice can
    // keep cuts and chunks in step.
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{c.wire.size()}, {1}, {2, 7}, {4095, 3}, {4096 + 8}}) {
      SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(pieces[0]));
      const Decoded decoded = decodeInPieces(c.wire, pieces);
      EXPECT_TRUE(decoded.body == body) << decoded.body.size() << " bytes";
      EXPECT_EQ(decoded.state, ChunkedDecoder::State::Done);
    }
  }
}

TEST(ChunkedDecoder, ReadsSizeLinesAsServersWriteThem) {
  const struct {
    std::string wire;
    std::string body;
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"a\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"0005\r\nhello\r\n000\r\n\r\n", "hello"},         // leading zeros
      {"5\nhello\n0\n\n", "hello"},                     // bare line feeds
      {"  5  \r\nhello\r\n0\r\n\r\n", "hello"},         // blanks around the size
      {"5;a=b\r\nhello\r\n0;last\r\nT: v\r\n\r\n", "hello"},
      {"00000000000000000000000003\r\nabc\r\n0\r\n\r\n", "abc"},  // zeros do not count against the width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    const Decoded decoded = decodeInPieces(c.wire, {1});
    EXPECT_EQ(decoded.body, c.body);
    EXPECT_EQ(decoded.state, ChunkedDecoder::State::Done);
  }
}

TEST(ChunkedDecoder, StopsAtTheEndOfTheBodyAndTakesNothingAfter) {
  std::string wire = chunkedBody("abcdef", {4}) + "5\r\nextra\r\n";
  // "5\r\nextra\r\n" is 3 + 5 + 2 = 10 bytes. It looks like a valid chunk, so a decoder that read
  // on would add "extra" to the body.
  const std::size_t end = wire.size() - 10;
  const Decoded decoded = decodeInPieces(wire, {wire.size()});
  EXPECT_EQ(decoded.body, "abcdef");
  EXPECT_EQ(decoded.state, ChunkedDecoder::State::Done);
  // Fed byte by byte, the decoder is done exactly at the blank line that closes the trailers.
  EXPECT_EQ(decodeInPieces(wire, {1}).consumedBeforeEnd, end);
}

TEST(ChunkedDecoder, FailsOnMalformedOrUnboundedInput) {
  // With "5;" or a line end added, this goes past the line limit. The bounds for trailers are
  // those of HttpResponseParser, and the loop below adds one trailer more than kMaxHeaders.
  const std::string longLine(HttpResponseParser::kMaxLineBytes, 'x');
  std::string manyTrailers = "0\r\n";
  for (std::size_t i = 0; i <= HttpResponseParser::kMaxHeaders; ++i) manyTrailers += "T: v\r\n";
  std::string hugeTrailers = "0\r\n";
  while (hugeTrailers.size() <= HttpResponseParser::kMaxHeaderBytes) {
    hugeTrailers += "T: " + std::string(1000, 'v') + "\r\n";
  }
  const struct {
    const char* name;
    std::string wire;
    // Body bytes handed out before the failure. In "3\r\nhello" the first three come out, then "l"
    // stands where the line end belongs. The "wider than a size" row has 17 hex digits when size_t
    // is 8 bytes, which is 2^64 and just too large.
    std::string bodyBefore;
  } cases[] = {
      {"no size", "\r\nhello\r\n", ""},
      {"not hex", "xyz\r\nhello\r\n", ""},
      {"negative", "-5\r\nhello\r\n", ""},
      {"junk after the size", "5 five\r\nhello\r\n", ""},
      {"wider than a size", "1" + std::string(2 * sizeof(std::size_t), '0') + "\r\n", ""},
      {"data longer than its size", "3\r\nhello\r\n", "hel"},
      {"a binary stream", audioBytes(0, 100), ""},
      {"an endless size line", "5;" + longLine + "\r\n", ""},
      {"an endless trailer line", "0\r\n" + longLine + "\r\n", ""},
      {"too many trailers", manyTrailers + "\r\n", ""},
      {"trailers beyond the header bound", hugeTrailers + "\r\n", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, c.wire.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Decoded decoded = decodeInPieces(c.wire, {piece});
      EXPECT_EQ(decoded.state, ChunkedDecoder::State::Failed);
      EXPECT_EQ(decoded.body, c.bodyBefore);
    }
  }
}

// Each text is the start of a valid body, so the state must stay Body and be neither Done nor
// Failed. The last one shows that a zero chunk with a trailer is not the end until the blank line
// arrives.
TEST(ChunkedDecoder, WaitsForMoreWhileTheInputIsIncomplete) {
  for (const std::string& wire : {std::string("5"), std::string("5\r"), std::string("5\r\nhel"),
                                  std::string("5\r\nhello\r"), std::string("0\r\nTrailer: x\r\n")}) {
    SCOPED_TRACE(wire);
    EXPECT_EQ(decodeInPieces(wire, {1}).state, ChunkedDecoder::State::Body);
  }
}

}  // namespace
}  // namespace audioengine::net
