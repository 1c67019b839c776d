// A look at a connection's content before it plays: the content comes without its transfer coding
// and metadata, and what was read stays as it came, so the connection still plays from its start.
#include "net/content_lookahead.h"

#include <gtest/gtest.h>

#include <string>

#include "loopback_station.h"

namespace audioengine::net {
namespace {

// Up to count bytes of content, fewer where it ends.
std::string readUpTo(ContentLookahead& content, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so the loop asks for the remainder until count is
  // reached; a read of 0 ends it early and leaves a short result.
  while (got < count) {
    const std::size_t n = content.read(&bytes[got], count - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

using testing::audioBytes;
using testing::chunkedBody;
using testing::icyInterleave;
using testing::LoopbackStation;
using testing::metadataBlock;
using testing::StationClient;

// Each case carries the same 9000 content bytes in another wire form, so one set of expectations
// serves them all, and a chunk size or metadata block left in the content shows up as a mismatch.
TEST(ContentLookahead, ReturnsTheContentAndKeepsTheWireBytes) {
  const std::string content = audioBytes(3, 9000);
  const struct {
    const char* name;
    std::string head;
    std::string wire;
  } cases[] = {
      {"plain", "HTTP/1.0 200 OK\r\n\r\n", content},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunkedBody(content, {700, 13, 4000})},
      {"with metadata", "ICY 200 OK\r\nicy-metaint:500\r\n\r\n",
       icyInterleave(content, 500, {metadataBlock("StreamTitle='A';"), metadataBlock("StreamTitle='B';")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackStation station([&](StationClient& client) {
      if (client.send(c.head + c.wire)) client.waitForClientClose();
    });
    NetError error = NetError::None;
    const Clock::time_point deadline = Clock::now() + testing::kPatience;
    StationConnection connection = connectStation(station.url(), deadline, {}, error);
    ASSERT_NE(connection.transport, nullptr) << static_cast<int>(error);
    ContentLookahead lookahead(connection, deadline);
    // 512 bytes reach past the first metadata block, which follows 500 bytes of audio. With the
    // 4488 of the next read this makes 5000, the offset the rest is compared from. EXPECT_TRUE on
    // == keeps a failure from printing the audio bytes.
    EXPECT_TRUE(readUpTo(lookahead, 512) == content.substr(0, 512));
    EXPECT_TRUE(readUpTo(lookahead, 4488) == content.substr(512, 4488)) << "reads on";
    // All of it: the body's end (the final chunk, or the close) ends the look short of the count.
    connection.transport->shutdown();
    // How much still arrives after the shutdown is not fixed, so whatever came is compared with as
    // many content bytes from 5000 on, of which 4000 are left.
    const std::string rest = readUpTo(lookahead, 100000);
    EXPECT_TRUE(content.compare(5000, rest.size(), rest) == 0) << rest.size() << " bytes";
    EXPECT_TRUE(c.wire.compare(0, connection.bodyStart.size(), connection.bodyStart) == 0)
        << "the wire's bytes, in order";
  }
}

TEST(ContentLookahead, EndsAtTheStatedLengthOnAConnectionKeptOpen) {
  const std::string playlist = "[playlist]\nFile1=/live\n";
  // The second status line follows the 23-byte playlist on the open connection; it would appear in
  // the result if the look read past Content-Length. As the station then stays quiet, the stated
  // length has to end the look, not a close.
  LoopbackStation station([&](StationClient& client) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(playlist.size()) + "\r\n\r\n";
    if (client.send(head + playlist + "HTTP/1.1 200 OK\r\n")) client.stayQuiet();
  });
  NetError error = NetError::None;
  const Clock::time_point deadline = Clock::now() + testing::kPatience;
  StationConnection connection = connectStation(station.url(), deadline, {}, error);
  ASSERT_NE(connection.transport, nullptr);
  ContentLookahead lookahead(connection, deadline);
  EXPECT_EQ(readUpTo(lookahead, 512), playlist);
}

TEST(ContentLookahead, StopsAtTheDeadlineWithWhatCame) {
  LoopbackStation station([](StationClient& client) {
    if (client.send("HTTP/1.0 200 OK\r\n\r\n[playlist]\n")) client.stayQuiet();
  });
  NetError error = NetError::None;
  StationConnection connection =
      connectStation(station.url(), Clock::now() + testing::kPatience, {}, error);
  ASSERT_NE(connection.transport, nullptr);
  // Connecting gets the full patience, the look 50 ms of its own. The station neither states a
  // length nor closes, so the deadline is what ends the read.
  ContentLookahead lookahead(connection, Clock::now() + std::chrono::milliseconds(50));
  EXPECT_EQ(readUpTo(lookahead, 512), "[playlist]\n");
}

TEST(ContentLookahead, ReadsNoMoreOfAnEndlessStationThanItsBound) {
  LoopbackStation station([](StationClient& client) {
    if (!client.send("HTTP/1.0 200 OK\r\n\r\n")) return;
    while (client.send(audioBytes(1, 64 * 1024))) {
    }
  });
  NetError error = NetError::None;
  const Clock::time_point deadline = Clock::now() + testing::kPatience;
  StationConnection connection = connectStation(station.url(), deadline, {}, error);
  ASSERT_NE(connection.transport, nullptr);
  ContentLookahead lookahead(connection, deadline);
  // Asks for four times the bound so that the bound, not the count, ends the read. The body is
  // plain, so content and wire bytes are equal in number and both sizes come to kMaxWireBytes.
  const std::string read = readUpTo(lookahead, 4 * ContentLookahead::kMaxWireBytes);
  EXPECT_EQ(read.size(), ContentLookahead::kMaxWireBytes);
  EXPECT_EQ(connection.bodyStart.size(), ContentLookahead::kMaxWireBytes);
}

}  // namespace
}  // namespace audioengine::net
