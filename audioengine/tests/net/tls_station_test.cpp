// https stations: the loopback station behind a TLS front door whose certificate comes from the
// test's own authority, which the client trusts instead of the machine's roots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tag_list.h"
#include "loopback_station.h"
#include "net/net_byte_source.h"
#include "net/tls_gnutls.h"
#include "tag_records.h"
#include "test_authority.h"
#include "tls_front_door.h"

namespace audioengine {
namespace {

using net::testing::audioBytes;
using net::testing::icyInterleave;
using net::testing::LoopbackStation;
using net::testing::metadataBlock;
using net::testing::StationClient;
using net::testing::TestAuthority;
using net::testing::TlsFrontDoor;

constexpr const char* kHost = "radio.test";
constexpr std::size_t kMetaint = 1000;
constexpr std::size_t kAudioBytes = 20000;

// The metaint header and the interleaving use the same kMetaint: 20000 bytes of audio are 20
// intervals of 1000. A reader that strips the metadata blocks gets back the plain audioBytes(0,
// kAudioBytes).
std::string stationAnswer() {
  return "ICY 200 OK\r\nicy-name:Secure FM\r\ncontent-type:audio/mpeg\r\nicy-metaint:" + std::to_string(kMetaint) +
         "\r\n\r\n" + icyInterleave(audioBytes(0, kAudioBytes), kMetaint, {metadataBlock("StreamTitle='Over TLS';")});
}

NetOptions trusting(const TestAuthority& authority) {
  NetOptions options;
  options.timeout = std::chrono::milliseconds(1500);
  options.resolver = [](const std::string& host, uint16_t port) {
    // radio.test leads to this machine and any other name gets no address, so a wrong host in a
    // URL or a redirect fails the open instead of going out to the network.
    return host == kHost ? net::resolveWithSystem("127.0.0.1", port) : std::vector<net::ResolvedAddress>();
  };
  options.tls = net::gnutlsTrusting(authority.certificatePem());
  return options;
}

struct Opened {
  std::unique_ptr<StationByteSource> source;
  NetError error = NetError::None;
};

// Returns the source and the error together, so a test can check why an open failed. A source that
// did open is told openingDone() here, which it needs before it reconnects.
Opened open(const std::string& url, TagList& tags, const NetOptions& options) {
  Opened opened;
  opened.source = openNetworkByteSource(url, tags, options, &opened.error);
  if (opened.source) opened.source->openingDone();
  return opened;
}

std::string readAll(ByteSource& source) {
  // Stops at the first read of 0 bytes, which is the end of one connection; the reconnect test
  // calls it again after nextConnection() for the next one.
  std::string bytes;
  char buffer[7000];
  while (const std::size_t n = source.read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

class TlsStationTest : public ::testing::Test {
 protected:
  // GoogleTest builds a fixture for each test, so each has an authority of its own; certificates
  // issued in one test mean nothing in another.
  TestAuthority authority;
};

TEST_F(TlsStationTest, AnHttpsStationPlaysItsAudioAndTitlesThroughTls) {
  LoopbackStation station([](StationClient& client) { client.send(stationAnswer()); });
  TlsFrontDoor door(authority.issue(kHost), station.port());
  NetOptions options = trusting(authority);
  // No time for reconnecting: the station hangs up after its answer, and another connection would
  // upset the exact counts of requests and server names below.
  options.reconnectFor = std::chrono::milliseconds(0);

  TagList tags;
  Opened opened = open(door.url(kHost, "/live?id=1"), tags, options);
  ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
  EXPECT_EQ(readAll(*opened.source), audioBytes(0, kAudioBytes));
  EXPECT_EQ(tagText(tags, "icy-name"), "Secure FM");
  EXPECT_EQ(tagText(tags, "StreamTitle"), "Over TLS");

  // The request went through the door as it is, naming the host as the address does, and the
  // handshake asked for that host by name.
  ASSERT_EQ(station.requests().size(), 1u);
  const std::string request = station.requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /live?id=1 HTTP/1.1");
  EXPECT_NE(request.find("\r\nHost: radio.test:" + std::to_string(door.port()) + "\r\n"), std::string::npos);
  EXPECT_EQ(door.serverNames(), std::vector<std::string>{kHost});
}

TEST_F(TlsStationTest, ADroppedConnectionIsMadeAgainWithANewHandshake) {
  LoopbackStation station([](StationClient& client) { client.send(stationAnswer()); });  // then hangs up
  TlsFrontDoor door(authority.issue(kHost), station.port());
  NetOptions options = trusting(authority);
  options.startBuffer = std::chrono::milliseconds(1);
  options.reconnectWaits = {std::chrono::milliseconds(1)};
  options.reconnectJitter = 0;

  TagList tags;
  Opened opened = open(door.url(kHost), tags, options);
  ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
  EXPECT_EQ(readAll(*opened.source), audioBytes(0, kAudioBytes));
  ASSERT_TRUE(opened.source->nextConnection());
  EXPECT_EQ(readAll(*opened.source), audioBytes(0, kAudioBytes));
  // Closed before the counts are read, so that the reader does not go on making connections
  // meanwhile.
  opened.source->close();
  EXPECT_GE(door.handshakes(), 2);
  // The two connections read; a third may have been cut off by the close before its hello.
  const std::vector<std::string> names = door.serverNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], kHost);
  EXPECT_EQ(names[1], kHost);
}

TEST_F(TlsStationTest, RedirectsLeadFromHttpToHttpsAndBack) {
  uint16_t plainPort = 0;
  uint16_t securePort = 0;
  // The handler needs the door's port and the door needs the station's port, so the ports are
  // captured by reference and filled in once both exist. That has to be done before the first
  // open, as a redirect sent earlier would name port 0.
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    if (path == "/to-secure") {
      client.send("HTTP/1.0 302 Found\r\nLocation: https://radio.test:" + std::to_string(securePort) +
                  "/secure\r\n\r\n");
    } else if (path == "/to-plain") {
      client.send("HTTP/1.0 302 Found\r\nLocation: http://radio.test:" + std::to_string(plainPort) + "/plain\r\n\r\n");
    } else {
      client.send(stationAnswer());
    }
  });
  TlsFrontDoor door(authority.issue(kHost), station.port());
  plainPort = station.port();
  securePort = door.port();
  NetOptions options = trusting(authority);
  options.reconnectFor = std::chrono::milliseconds(0);

  const struct {
    std::string url;
    const char* endsAt;
    int handshakes;
  } cases[] = {
      {"http://radio.test:" + std::to_string(plainPort) + "/to-secure", "GET /secure ", 1},
      {door.url(kHost, "/to-plain"), "GET /plain ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Station and door are shared by both cases, so each case is measured by what it adds: two
    // requests, the redirect and the stream, and one handshake, as one of its two hops is plain.
    const std::size_t requestsBefore = station.requests().size();
    const int handshakesBefore = door.handshakes();
    TagList tags;
    Opened opened = open(c.url, tags, options);
    ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
    EXPECT_EQ(readAll(*opened.source), audioBytes(0, kAudioBytes));
    const std::vector<std::string> requests = station.requests();
    ASSERT_EQ(requests.size(), requestsBefore + 2);
    EXPECT_EQ(requests.back().rfind(c.endsAt, 0), 0u) << requests.back();
    EXPECT_EQ(door.handshakes() - handshakesBefore, c.handshakes);
  }
}

TEST_F(TlsStationTest, RefusesACertificateItCannotTrustBeforeSendingAnything) {
  LoopbackStation station([](StationClient& client) { client.send(stationAnswer()); });
  // A second authority that issues a certificate for the right name: in that case the signer is
  // the one thing wrong, as the name is in the case of other.test.
  TestAuthority stranger;
  TlsFrontDoor otherName(authority.issue("other.test"), station.port());
  TlsFrontDoor otherAuthority(stranger.issue(kHost), station.port());
  TlsFrontDoor rightOne(authority.issue(kHost), station.port());
  NetOptions systemRootsOnly = trusting(authority);
  systemRootsOnly.tls = nullptr;

  const struct {
    const char* what;
    std::string url;
    // The braced list binds this reference to the temporary trusting(authority), which then lives
    // as long as the array, so the options are still there in the loop.
    const NetOptions& options;
  } cases[] = {
      {"a certificate for another name", otherName.url(kHost), trusting(authority)},
      {"an authority nobody trusts", otherAuthority.url(kHost), trusting(authority)},
      {"the test's authority, which the machine does not trust", rightOne.url(kHost), systemRootsOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TagList tags;
    Opened opened = open(c.url, tags, c.options);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_EQ(opened.error, NetError::CertificateRejected);
    EXPECT_EQ(tags.count(), 0u);
  }
  // The doors stand in front of this station, so an empty list shows that no request was sent
  // through a rejected handshake.
  EXPECT_TRUE(station.requests().empty());
}

TEST_F(TlsStationTest, ServersThatDoNotFinishAHandshakeFailWithinTheBound) {
  // Opened with an https address and no door between, these stations get a TLS hello where they
  // would expect an HTTP request; with AtOnce the handler does not wait for one.
  LoopbackStation silent([](StationClient& client) { client.stayQuiet(); }, 0, LoopbackStation::Start::AtOnce);
  LoopbackStation plainHttp([](StationClient& client) { client.send(stationAnswer()); }, 0,
                            LoopbackStation::Start::AtOnce);
  LoopbackStation hangsUp([](StationClient&) {}, 0, LoopbackStation::Start::AtOnce);
  // Resets once the hello has come: a reset before it may already fail the client's connect.
  LoopbackStation resets(
      [](StationClient& client) {
        EXPECT_TRUE(client.waitForBytes());
        client.reset();
      },
      0, LoopbackStation::Start::AtOnce);
  // The timeout of 1500 ms set in trusting() bounds the handshake. The silent server runs into it
  // and gives Timeout; the others answer, close or reset earlier and give TlsFailed.
  const NetOptions options = trusting(authority);

  const struct {
    const char* what;
    const LoopbackStation& server;
    NetError error;
  } cases[] = {
      {"silent", silent, NetError::Timeout},
      {"answering in plain HTTP", plainHttp, NetError::TlsFailed},
      {"hanging up", hangsUp, NetError::TlsFailed},
      {"resetting", resets, NetError::TlsFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TagList tags;
    Opened opened = open("https://radio.test:" + std::to_string(c.server.port()) + "/", tags, options);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_EQ(opened.error, c.error);
  }
}

}  // namespace
}  // namespace audioengine
