/*
 * Checks what is read from a station's answer: its tags, stream format, body framing and whether
 * the connection outlives it. The tests write raw response text, pass it through parse() and hand
 * the resulting HttpResponse to the function under test, so they depend on the real parser as
 * well.
 */
#include "net/station_headers.h"

#include <gtest/gtest.h>

namespace audioengine::net {
namespace {

// The text must hold the blank line that ends the headers, or the state check fails. That check
// doesn't stop the test: the response is returned anyway, and later expectations may fail in its
// wake.
HttpResponse parse(const std::string& bytes) {
  HttpResponseParser parser;
  parser.feed(bytes.data(), bytes.size());
  EXPECT_EQ(parser.state(), HttpResponseParser::State::Done);
  return parser.response();
}

std::vector<std::string> names(const std::vector<Tag>& tags) {
  std::vector<std::string> out;
  for (const Tag& tag : tags) out.push_back(tag.name);
  return out;
}

TEST(StationTags, PutNoticesNameAndGenreFirstThenTheRestInOrder) {
  const std::vector<Tag> tags = stationTags(parse(
      "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\nicy-genre:Rock\r\n"
      "icy-name:Station\r\nicy-pub:1\r\n\r\n"));
  // Both notices lead although the response sends none, and the name precedes the genre although
  // it arrived after it.
  EXPECT_EQ(names(tags), (std::vector<std::string>{"icy-notice1", "icy-notice2", "icy-name", "icy-genre", "Server",
                                                   "Content-Type", "icy-pub"}));
  EXPECT_EQ(tags[0].text, "");
  EXPECT_EQ(tags[1].text, "");
  EXPECT_EQ(tags[2].text, "Station");
  EXPECT_EQ(tags[3].text, "Rock");
  for (const Tag& tag : tags) EXPECT_EQ(tag.type, TagType::Icecast);

  // The first name, matched whatever its case, fills the fixed place at index 2; the repeated one
  // is kept as an ordinary tag at index 4. The missing genre still has its place at index 3.
  const std::vector<Tag> icy = stationTags(parse("ICY 200 OK\r\nICY-NAME:Upper\r\nicy-name:Again\r\n\r\n"));
  EXPECT_EQ(names(icy), (std::vector<std::string>{"icy-notice1", "icy-notice2", "icy-name", "icy-genre", "icy-name"}));
  EXPECT_EQ(icy[2].text, "Upper");
  EXPECT_EQ(icy[4].text, "Again");
  for (const Tag& tag : icy) EXPECT_EQ(tag.type, TagType::Shoutcast);
}

TEST(StationTags, ConvertUtf8To1251AndKeep1251AsItIs) {
  // "Радио" in UTF-8, then in 1251.
  const std::vector<Tag> tags = stationTags(parse(
      "ICY 200 OK\r\nicy-name:\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe\r\nicy-genre:\xd0\xe0\xe4\xe8\xee\r\n\r\n"));
  // The ten UTF-8 bytes of the name become five. The genre's bytes aren't valid UTF-8, as 0xd0
  // can't be followed by 0xe0, so they stay unchanged.
  EXPECT_EQ(tags[2].text, "\xd0\xe0\xe4\xe8\xee");
  EXPECT_EQ(tags[3].text, "\xd0\xe0\xe4\xe8\xee");
}

TEST(StationHeaders, ReadMetadataIntervalFormatAndBitRate) {
  // Zero, or an empty type, is the answer for a header that is missing or unusable. The type comes
  // out in lower case without its parameters. 99999999999 would fit a 64-bit size_t but still
  // gives 0, so the interval has a limit below that.
  const struct {
    const char* headers;
    std::size_t metaint;
    const char* type;
    int kbps;
  } cases[] = {
      {"icy-metaint:8192\r\nicy-br:128\r\ncontent-type:audio/mpeg\r\n", 8192, "audio/mpeg", 128},
      {"Icy-MetaInt: 16000\r\nContent-Type: Audio/MPEG; charset=x\r\nicy-br:128,128\r\n", 16000, "audio/mpeg", 128},
      {"Content-Type: application/ogg\r\nice-audio-info: ice-samplerate=44100;ice-bitrate=96;ice-channels=2\r\n", 0,
       "application/ogg", 96},
      {"Content-Type: audio/ogg\r\nice-audio-info: bitrate=64\r\n", 0, "audio/ogg", 64},
      {"icy-metaint:0\r\nicy-br:abc\r\n", 0, "", 0},
      {"icy-metaint:-5\r\nicy-br:0\r\n", 0, "", 0},
      {"icy-metaint:99999999999\r\nicy-br:99999999999\r\n", 0, "", 0},
      {"", 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const HttpResponse response = parse(std::string("ICY 200 OK\r\n") + c.headers + "\r\n");
    EXPECT_EQ(metadataInterval(response), c.metaint);
    EXPECT_EQ(mediaType(response), c.type);
    EXPECT_EQ(bitrateKbps(response), c.kbps);
  }
}

TEST(StationHeaders, TellTheBodyCodingFromTransferEncoding) {
  // Identity counts for nothing, so "identity, chunked" is plain chunking. Chunked together with
  // gzip in either order, or given twice, is unreadable.
  const struct {
    const char* headers;
    BodyCoding coding;
  } cases[] = {
      {"", BodyCoding::Plain},
      {"Transfer-Encoding: identity\r\n", BodyCoding::Plain},
      {"Transfer-Encoding: chunked\r\n", BodyCoding::Chunked},
      {"transfer-encoding:CHUNKED\r\n", BodyCoding::Chunked},
      {"Transfer-Encoding: identity, chunked\r\n", BodyCoding::Chunked},
      {"Transfer-Encoding: gzip, chunked\r\n", BodyCoding::Unreadable},
      {"Transfer-Encoding: chunked, gzip\r\n", BodyCoding::Unreadable},
      {"Transfer-Encoding: chunked, chunked\r\n", BodyCoding::Unreadable},
      {"Transfer-Encoding: gzip\r\n", BodyCoding::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(bodyCoding(parse(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "\r\n")), c.coding);
  }
}

TEST(StationHeaders, TakeAPlainBodysLengthFromContentLength) {
  // No length and a length of 0 are different answers. A bad number is refused whole: "12a"
  // doesn't become 12, and the 22-digit value exceeds what uint64_t holds. Chunked coding
  // overrides a valid Content-Length.
  const struct {
    const char* headers;
    std::optional<uint64_t> length;
  } cases[] = {
      {"", std::nullopt},
      {"Content-Length: 1234\r\n", 1234},
      {"content-length:0\r\n", 0},
      {"Content-Length: 12a\r\n", std::nullopt},
      {"Content-Length: -5\r\n", std::nullopt},
      {"Content-Length: 1234567890123456789012\r\n", std::nullopt},
      {"Content-Length: 1234\r\nTransfer-Encoding: chunked\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(contentLength(parse(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "\r\n")), c.length);
  }
}

// ICY servers answer HTTP/1.1 requests in their own way, their stream going on to the close.
TEST(StationHeaders, TellAConnectionTheServerKeepsOpenAfterTheAnswer) {
  // The status line sets the default and the Connection header may change it: HTTP/1.1 stays open
  // unless told to close, HTTP/1.0 closes unless told to keep alive. An ICY answer closes even
  // with keep-alive.
  const struct {
    const char* answer;
    bool staysOpen;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n", false},
      {"HTTP/1.1 200 OK\r\nconnection:CLOSE\r\n", false},
      {"HTTP/2.0 200 OK\r\n", true},
      {"HTTP/1.0 200 OK\r\n", false},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n", true},
      {"ICY 200 OK\r\n", false},
      {"ICY 200 OK\r\nConnection: keep-alive\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The cases carry their own status line, so only the closing blank line is added.
    EXPECT_EQ(connectionStaysOpen(parse(std::string(c.answer) + "\r\n")), c.staysOpen);
  }
}

}  // namespace
}  // namespace audioengine::net
