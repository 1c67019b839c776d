/*
 * Feeds status lines and headers to HttpResponseParser and checks its state, the response it built
 * and the number of bytes it took. That number matters as much as the headers, because the bytes
 * after the blank line are already audio. Several tests run the same input through parseWhole and
 * parseByteByByte and expect equal results, so the outcome cannot depend on how the network cuts
 * the data. Inputs for the limits are built from the parser's own constants and follow them when
 * they change.
 */
#include "net/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace audioengine::net {
namespace {

using State = HttpResponseParser::State;

struct Parsed {
  State state;
  std::size_t used;
  HttpResponse response;
};

Parsed parseWhole(const std::string& bytes) {
  HttpResponseParser parser;
  const std::size_t used = parser.feed(bytes.data(), bytes.size());
  return {parser.state(), used, parser.response()};
}

// Goes on feeding after the parser is Done or Failed, so the sum in used also shows that it takes
// 0 of the later bytes.
Parsed parseByteByByte(const std::string& bytes) {
  HttpResponseParser parser;
  std::size_t used = 0;
  for (char c : bytes) used += parser.feed(&c, 1);
  return {parser.state(), used, parser.response()};
}

// Covers bare line feeds, a lower-case "icy", and a status line without a reason text. A header
// line without a colon is dropped and does not fail the answer, so the last row counts one header.
TEST(HttpResponseParser, ReadsIcyAndHttpAnswersInAnyPieces) {
  const struct {
    const char* bytes;
    bool icy;
    int status;
    std::size_t headers;
  } cases[] = {
      {"ICY 200 OK\r\nicy-name:A\r\nicy-metaint:8192\r\n\r\n", true, 200, 2},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n", false, 200, 1},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", false, 302, 1},
      {"ICY 404 Resource Not Found\r\n\r\n", true, 404, 0},
      {"ICY 200 OK\nicy-name: LF only\n\n", true, 200, 1},
      {"icy 200\r\n\r\n", true, 200, 0},
      {"HTTP/1.0 200 OK\r\nno colon here\r\nA: 1\r\n\r\n", false, 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string body = "\xff\xfb audio";
    const std::string bytes = std::string(c.bytes) + body;
    for (const Parsed& parsed : {parseWhole(bytes), parseByteByByte(bytes)}) {
      ASSERT_EQ(parsed.state, State::Done);
      // Taking stops right after the blank line, which leaves the audio that came in the same read
      // to the caller.
      EXPECT_EQ(parsed.used, bytes.size() - body.size());
      EXPECT_EQ(parsed.response.icy, c.icy);
      EXPECT_EQ(parsed.response.status, c.status);
      EXPECT_EQ(parsed.response.headers.size(), c.headers);
    }
  }
}

TEST(HttpResponseParser, KeepsHeadersInOrderAndFindsThemCaseInsensitively) {
  const Parsed parsed = parseWhole(
      "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\nicy-name:Name  \r\n"
      "X-Folded: one\r\n  two\r\nicy-name:Second\r\n\r\n");
  ASSERT_EQ(parsed.state, State::Done);
  const std::vector<HttpHeader>& headers = parsed.response.headers;
  // Six lines give five headers: "  two" starts with blanks, so it continues the line before it
  // and is joined to "one" by a single space.
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[0].name, "Server");
  EXPECT_EQ(headers[0].value, "Icecast 2.4.4");
  EXPECT_EQ(headers[2].value, "Name");
  EXPECT_EQ(headers[3].value, "one two");
  ASSERT_NE(parsed.response.find("CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*parsed.response.find("content-type"), "audio/mpeg");
  // Of two headers with the same name, find gives the first; "Second" stays in the list.
  EXPECT_EQ(*parsed.response.find("ICY-NAME"), "Name");
  EXPECT_EQ(parsed.response.find("icy-genre"), nullptr);
}

TEST(HttpResponseParser, FailsOnGarbageAsSoonAsItShows) {
  for (const char* garbage : {"<html><body>", "\xff\xfb\x90\x64", "HTTP/x.0 200 OK\r\n", "ICY OK\r\n",
                              "HTTP/1.0 20 OK\r\n", "HTTP/1.0 2000 OK\r\n", "\r\n"}) {
    SCOPED_TRACE(garbage);
    HttpResponseParser parser;
    // The filler has no line end. For "<html><body>" and the binary bytes the parser must
    // therefore fail on the characters themselves, without waiting for a line to finish.
    const std::string bytes = std::string(garbage) + std::string(100, 'x');
    parser.feed(bytes.data(), bytes.size());
    EXPECT_EQ(parser.state(), State::Failed);
  }
  HttpResponseParser parser;
  // Three bytes are enough, since "<" can start neither "ICY" nor "HTTP".
  parser.feed("<ht", 3);
  EXPECT_EQ(parser.state(), State::Failed);
}

TEST(HttpResponseParser, BoundsLinesHeadersAndTheirCount) {
  const std::string status = "ICY 200 OK\r\n";
  const std::string longLine = status + "icy-notice1:" + std::string(HttpResponseParser::kMaxLineBytes, 'a') + "\r\n\r\n";
  std::string manyLines = status;
  while (manyLines.size() <= HttpResponseParser::kMaxHeaderBytes) manyLines += "x-filler:" + std::string(1000, 'b') + "\r\n";
  manyLines += "\r\n";
  std::string manyHeaders = status;
  for (std::size_t i = 0; i <= HttpResponseParser::kMaxHeaders; ++i) manyHeaders += "h" + std::to_string(i) + ":v\r\n";
  manyHeaders += "\r\n";
  const std::string megabyte = status + "icy-name:" + std::string(1 << 20, 'c');
  for (const std::string* bytes : std::initializer_list<const std::string*>{&longLine, &manyLines, &manyHeaders, &megabyte}) {
    HttpResponseParser parser;
    const std::size_t used = parser.feed(bytes->data(), bytes->size());
    EXPECT_EQ(parser.state(), State::Failed);
    // Even the megabyte without a line end must be given up within the header limit.
    EXPECT_LE(used, HttpResponseParser::kMaxHeaderBytes);
  }
  // Just inside the bounds is fine.
  std::string full = status;
  // Starts at 1, so the loop adds kMaxHeaders - 1 headers and the line after it brings the count
  // to exactly kMaxHeaders.
  for (std::size_t i = 1; i < HttpResponseParser::kMaxHeaders; ++i) full += "h:" + std::string(300, 'd') + "\r\n";
  // "h:" is 2 bytes and the "\r" counts towards the line, so kMaxLineBytes - 3 letters make the
  // longest line allowed.
  full += "h:" + std::string(HttpResponseParser::kMaxLineBytes - 3, 'e') + "\r\n\r\n";
  ASSERT_LE(full.size(), HttpResponseParser::kMaxHeaderBytes);
  EXPECT_EQ(parseWhole(full).state, State::Done);
}

// Headers of exactly `size` bytes: filler lines, a last one padded to fit, then the blank line.
std::string headersOfSize(std::size_t size) {
  std::string bytes = "ICY 200 OK\r\n";
  const std::string filler = "x-filler:" + std::string(1000, 'b') + "\r\n";
  while (bytes.size() + 2 * filler.size() <= size) bytes += filler;
  // 7 is the length of "x-last:" and 4 that of the two line ends. Once the loop has added a filler
  // line, at least 1011 bytes, the length of another one, are still free, so this unsigned count
  // cannot go below zero. A size too small for any filler must still be at least 12 + 7 + 4 = 23.
  bytes += "x-last:" + std::string(size - bytes.size() - 7 - 4, 'c') + "\r\n\r\n";
  return bytes;
}

// A status line and one header line of `length` bytes before its "\n", the "\r" included.
std::string headerLineOfLength(std::size_t length) {
  // The 3 stands for "h:" and the "\r", so length must be at least 3 or the count wraps.
  return "ICY 200 OK\r\nh:" + std::string(length - 3, 'v') + "\r\n\r\n";
}

TEST(HttpResponseParser, TakesExactlyUpToTheByteThatCrossesALimit) {
  const std::size_t statusBytes = std::string("ICY 200 OK\r\n").size();
  const std::size_t maxLine = HttpResponseParser::kMaxLineBytes;
  const std::size_t maxHeaders = HttpResponseParser::kMaxHeaderBytes;
  const struct {
    const char* name;
    std::string bytes;
    State state;
    // Bytes taken in all. A line on the limit adds 3 for its "\n" and the closing "\r\n"; a line
    // past the limit is taken for maxLine bytes and no further.
    std::size_t used;
  } cases[] = {
      {"headers end on the limit", headersOfSize(maxHeaders), State::Done, maxHeaders},
      {"headers end one byte past it", headersOfSize(maxHeaders + 1), State::Failed, maxHeaders},
      {"headers never end", headersOfSize(maxHeaders + 4000) + "x", State::Failed, maxHeaders},
      {"line on the limit", headerLineOfLength(maxLine), State::Done, statusBytes + maxLine + 3},
      {"line one byte past it", headerLineOfLength(maxLine + 1), State::Failed, statusBytes + maxLine},
      {"line never ends", "ICY 200 OK\r\nicy-name:" + std::string(1 << 20, 'c'), State::Failed, statusBytes + maxLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Parsed& parsed : {parseWhole(c.bytes), parseByteByByte(c.bytes)}) {
      EXPECT_EQ(parsed.state, c.state);
      EXPECT_EQ(parsed.used, c.used);
    }
  }
}

TEST(HttpResponseParser, TakesNothingAfterTheHeaders) {
  HttpResponseParser parser;
  const std::string bytes = "ICY 200 OK\r\n\r\nICY 200 OK\r\nicy-name:x\r\n\r\n";
  // 14 is the status line of 12 bytes plus the blank line of 2. The second call offers the same
  // bytes to a parser that is Done, and it takes none.
  EXPECT_EQ(parser.feed(bytes.data(), bytes.size()), 14u);
  EXPECT_EQ(parser.feed(bytes.data(), bytes.size()), 0u);
  EXPECT_TRUE(parser.response().headers.empty());
}

}  // namespace
}  // namespace audioengine::net
