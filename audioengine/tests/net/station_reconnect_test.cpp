// A station whose connection drops while it plays: the reader makes the connection again to the
// same address, after growing waits and within a time limit, and the reads go on with the new
// connection's stream. Against loopback stations that drop, reset, stall, go away and come back.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/tag_list.h"
#include "loopback_station.h"
#include "net/net_byte_source.h"
#include "net/station_stream.h"
#include "net/tls_gnutls.h"
#include "tag_records.h"
#include "test_authority.h"
#include "tls_front_door.h"

namespace audioengine {
namespace {

using namespace std::chrono_literals;
using net::testing::audioBytes;
using net::testing::eventually;
using net::testing::Gate;
using net::testing::icyInterleave;
using net::testing::kPatience;
using net::testing::LoopbackStation;
using net::testing::metadataBlock;
using net::testing::StationClient;
using net::testing::TestAuthority;
using net::testing::TlsFrontDoor;

// Waits of a few milliseconds and a limit no healthy test reaches: nothing waits for real time.
NetOptions reconnecting() {
  NetOptions options;
  options.timeout = 1500ms;
  options.startBuffer = 1ms;
  options.reconnectWaits = {1ms, 2ms, 4ms};
  options.reconnectJitter = 0;
  options.reconnectFor = 20s;
  return options;
}

// Opens the station as a caller does and then reports openingDone(), which a reconnect depends on:
// in the last test nextConnection() returns false without it. A failed open comes back as null,
// for the caller to assert on.
std::unique_ptr<StationByteSource> play(const std::string& url, TagList& tags, const NetOptions& options) {
  std::unique_ptr<StationByteSource> station = openNetworkByteSource(url, tags, options);
  if (station) station->openingDone();
  return station;
}

// One connection's bytes: reads until they end.
std::string readConnection(ByteSource& source) {
  // A read of 0 bytes ends the loop. It marks the end of this connection, not of the station:
  // after nextConnection() the same source delivers bytes again.
  std::string bytes;
  char buffer[7000];
  for (std::size_t n; (n = source.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  return bytes;
}

// For stations that stay quiet after their audio, where reading to the end would wait for the
// silence to be cut off. Each read asks for no more than is still missing, and the result is cut
// to what came, so a stream that ends early gives a shorter string and the comparison fails.
std::string readExactly(ByteSource& source, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  for (std::size_t n; got < count && (n = source.read(&bytes[got], count - got)) > 0;) got += n;
  bytes.resize(got);
  return bytes;
}

// nextConnection() on another thread, so that a reconnect that never ends fails the test.
bool nextConnection(StationByteSource& source) {
  std::future<bool> next = std::async(std::launch::async, [&] { return source.nextConnection(); });
  if (next.wait_for(kPatience) == std::future_status::ready) return next.get();
  // close() has to come before get(): it makes the blocked nextConnection() return. Without it
  // get(), and also the destructor of a future from std::async, would wait for the stuck call and
  // hang the test.
  source.close();
  ADD_FAILURE() << "nextConnection() did not return";
  return next.get();
}

std::string icyHead(std::size_t metaint) {
  return "ICY 200 OK\r\nicy-name:Back Again\r\ncontent-type:audio/mpeg\r\nicy-metaint:" + std::to_string(metaint) +
         "\r\n\r\n";
}

TEST(StationReconnect, MakesADroppedConnectionAgainAndPlaysOnWithItsTitle) {
  constexpr std::size_t kMetaint = 1000;
  // At 1000 bytes an interval, 5500 bytes are five whole intervals and 500 bytes of a sixth, so
  // the connection ends in the middle of audio.
  const std::string first = audioBytes(0, 5500);
  const std::string second = audioBytes(9, 4000);
  enum class Drop { Close, InsideMetadata, Reset, Stall };
  const struct {
    const char* name;
    Drop drop;
  } cases[] = {{"closed mid-audio", Drop::Close},
               {"closed inside a metadata block", Drop::InsideMetadata},
               {"reset", Drop::Reset},
               {"silent past the idle timeout", Drop::Stall}};
  // Dropped inside a metadata block: the interval's audio is whole, its block cut short.
  const std::string intervalEnd(kMetaint - first.size() % kMetaint, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connections{0};
    // The first connection plays and drops; the attempts after it break in the headers, answer
    // without audio, and are refused, before one plays again with another title.
    LoopbackStation station([&](StationClient& client) {
      const int n = connections++;
      if (n == 0) {
        std::string wire = icyHead(kMetaint) + icyInterleave(first, kMetaint, {metadataBlock("StreamTitle='One';")});
        // The 500 bytes of intervalEnd complete the sixth interval, so a metadata block is due.
        // Its length byte 2 announces 2 * 16 = 32 bytes, of which 16 follow before the connection
        // closes.
        if (c.drop == Drop::InsideMetadata) wire += intervalEnd + "\x02StreamTitle='Cut";
        if (!client.send(wire)) return;
        if (c.drop == Drop::Reset) client.reset();
        if (c.drop == Drop::Stall) client.stayQuiet();
      } else if (n == 1) {
        client.send("ICY 200 OK\r\nicy-na");
      } else if (n == 2) {
        // These headers are complete, so this counts as a connection although it closes with no
        // audio. The attempt before it, cut inside a header name, does not.
        client.send("ICY 200 OK\r\n\r\n");
      } else if (n == 3) {
        client.send("HTTP/1.0 503 Service Unavailable\r\n\r\n");
      } else {
        const std::string titled = icyInterleave(second, kMetaint, {metadataBlock("StreamTitle='Two';")});
        // Staying quiet keeps this connection up after its audio. If it closed, the reader would
        // go on to make further ones.
        if (client.send(icyHead(kMetaint) + titled)) client.stayQuiet();
      }
    });
    NetOptions options = reconnecting();
    if (c.drop == Drop::Stall) options.idleTimeout = 100ms;
    TagList tags;
    std::unique_ptr<StationByteSource> source = play(station.url("/live"), tags, options);
    ASSERT_NE(source, nullptr);

    std::string heard = readConnection(*source);
    // The bytes that complete the interval are audio and are heard, 6000 in all. The block that
    // was cut short adds neither audio nor a title, so the last title is still One.
    const std::string expectedFirst = c.drop == Drop::InsideMetadata ? first + intervalEnd : first;
    EXPECT_TRUE(heard == expectedFirst) << heard.size() << " bytes";
    std::vector<TagRecord> expectedTags = tagsOf(tags);
    ASSERT_EQ(expectedTags.back().name, "StreamTitle");
    EXPECT_EQ(expectedTags.back().text, "One");
    // The header tags keep their values; the title is the new connection's.
    expectedTags.back().text = "Two";
    // The connection that answered without audio is a connection of its own, with nothing in it.
    ASSERT_TRUE(nextConnection(*source));
    EXPECT_EQ(readConnection(*source), "");
    ASSERT_TRUE(nextConnection(*source));
    EXPECT_TRUE(readExactly(*source, second.size()) == second);
    EXPECT_EQ(tags.updatedCount(), 1u);
    EXPECT_EQ(tagsOf(tags), expectedTags);

    auto* stream = dynamic_cast<net::StationStream*>(source.get());
    ASSERT_NE(stream, nullptr);
    // Of the first five attempts three become connections: 0 plays, 2 is empty and 4 plays.
    // Attempts 1 and 3, the broken headers and the 503, add to the station's requests but not to
    // this count.
    EXPECT_EQ(stream->connections(), 3u);
    const std::vector<std::string> requests = station.requests();
    ASSERT_GE(requests.size(), 5u);
    for (const std::string& request : requests) EXPECT_EQ(request.rfind("GET /live HTTP/1.", 0), 0u) << request;
  }
}

// A redirect's target is not kept: after each drop the reader asks at /listen again and is sent to
// a target with a new number.
TEST(StationReconnect, FollowsTheRedirectsAnewOnEveryConnection) {
  std::atomic<int> streams{0};
  LoopbackStation station([&](StationClient& client) {
    if (client.path() == "/listen") {
      client.send("HTTP/1.1 302 Found\r\nLocation: /stream/" + std::to_string(streams.load()) + "\r\n\r\n");
      return;
    }
    // Counted before the audio goes out. The client may be back at /listen as soon as this
    // connection ends, and would otherwise be sent to the old number again.
    ++streams;
    client.send(icyHead(1000) + icyInterleave(audioBytes(0, 2500), 1000, {}));
  });
  TagList tags;
  std::unique_ptr<StationByteSource> source = play(station.url("/listen"), tags, reconnecting());
  ASSERT_NE(source, nullptr);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(readConnection(*source) == audioBytes(0, 2500));
    ASSERT_TRUE(nextConnection(*source));
  }
  const std::vector<std::string> requests = station.requests();
  ASSERT_GE(requests.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    // Even entries ask at the redirect, odd ones at its target: entry 3 has to be /stream/1, as 3
    // / 2 is 1. The space closes the path, so that /stream/1 does not match /stream/10.
    const std::string expected = i % 2 == 0 ? "GET /listen " : "GET /stream/" + std::to_string(i / 2) + " ";
    EXPECT_EQ(requests[i].rfind(expected, 0), 0u) << requests[i];
  }
}

// With options.redial set, the later connections come from that function and not from the address
// opened, while the first still goes to the address.
TEST(StationReconnect, MakesTheLaterConnectionsAsTheRedialSays) {
  LoopbackStation home([](StationClient& client) { client.send("ICY 200 OK\r\n\r\n" + audioBytes(0, 2000)); });
  LoopbackStation elsewhere([](StationClient& client) {
    if (client.send("ICY 200 OK\r\n\r\n" + audioBytes(5, 3000))) client.stayQuiet();
  });
  auto cancellable = std::make_shared<std::atomic<int>>(0);
  NetOptions options = reconnecting();
  options.redial = [cancellable, url = elsewhere.url("/moved")](net::Clock::time_point deadline,
                                                                const net::Dialing& dialing) {
    if (dialing.cancellation) ++*cancellable;
    NetError error = NetError::None;
    return net::connectStation(url, deadline, dialing, error);
  };
  TagList tags;
  std::unique_ptr<StationByteSource> source = play(home.url("/home"), tags, options);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(readConnection(*source) == audioBytes(0, 2000));
  ASSERT_TRUE(nextConnection(*source));
  EXPECT_TRUE(readExactly(*source, 3000) == audioBytes(5, 3000));
  EXPECT_EQ(home.requests().size(), 1u) << "the first connection only";
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].rfind("GET /moved ", 0), 0u);
  EXPECT_EQ(*cancellable, 1) << "close() can cut the redial short";
}

TEST(StationReconnect, WaitsForAServerThatRestartsAndGivesUpOnOneThatStaysAway) {
  const std::string first = audioBytes(0, 3000);
  const std::string second = audioBytes(77, 3000);
  const auto playing = [](const std::string& audio) {
    return [audio](StationClient& client) {
      if (client.send("ICY 200 OK\r\n\r\n" + audio)) client.stayQuiet();
    };
  };
  const struct {
    const char* name;
    bool comesBack;
  } cases[] = {{"back after several attempts", true}, {"gone for good", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto station = std::make_unique<LoopbackStation>(playing(first));
    const uint16_t port = station->port();
    // Every attempt starts with a name lookup: they count the attempts.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    NetOptions options = reconnecting();
    options.resolver = [lookups](const std::string& host, uint16_t p) {
      ++*lookups;
      return net::resolveWithSystem(host, p);
    };
    // The limit ends the retries where no server returns. The waits of 1, 2 and 4 ms before the
    // first three attempts fit into 200 ms many times over, so the lookups expected below still
    // happen.
    if (!c.comesBack) options.reconnectFor = 200ms;
    TagList tags;
    std::unique_ptr<StationByteSource> source = play(station->url(), tags, options);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(readExactly(*source, first.size()) == first);
    station.reset();  // the server goes down: the connection drops, the port is closed
    EXPECT_EQ(readConnection(*source), "");
    std::future<bool> next = std::async(std::launch::async, [&] { return source->nextConnection(); });
    // One lookup is the open's, so four mean that at least three attempts began while the port was
    // closed.
    EXPECT_TRUE(eventually([&] { return *lookups >= 4; })) << *lookups << " lookups";
    if (c.comesBack) {
      station = std::make_unique<LoopbackStation>(playing(second), port);
      ASSERT_EQ(station->port(), port);
    }
    ASSERT_EQ(next.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(next.get(), c.comesBack);
    if (c.comesBack) {
      EXPECT_TRUE(readExactly(*source, second.size()) == second);
    } else {
      char byte;
      // Giving up is final: reads give nothing and another nextConnection() fails too, instead of
      // starting new retries.
      EXPECT_EQ(source->read(&byte, 1), 0u);
      EXPECT_FALSE(source->nextConnection());
    }
  }
}

TEST(StationReconnect, ReleaseEndsEveryWaitOfTheReconnectAtOnce) {
  enum class Phase { Pause, Lookup, Headers, Handover };
  const struct {
    const char* name;
    Phase phase;
  } cases[] = {{"the pause before an attempt", Phase::Pause},
               {"a name lookup that does not answer", Phase::Lookup},
               {"headers that do not come", Phase::Headers},
               {"a new connection the decoder has not taken", Phase::Handover}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connections{0};
    LoopbackStation station([&](StationClient& client) {
      if (connections++ == 0) {
        client.send("ICY 200 OK\r\n\r\n" + audioBytes(0, 2000));
      } else if (c.phase == Phase::Headers) {
        client.stayQuiet();
      } else if (client.send("ICY 200 OK\r\n\r\n" + audioBytes(0, 2000))) {
        client.stayQuiet();
      }
    });
    // The lookup of every attempt after the first connection waits until the test ends.
    auto lookupGate = std::make_shared<Gate>();
    auto lookups = std::make_shared<std::atomic<int>>(0);
    NetOptions options = reconnecting();
    if (c.phase == Phase::Pause) options.reconnectWaits = {std::chrono::hours(1)};
    options.resolver = [lookups, lookupGate, stall = c.phase == Phase::Lookup](const std::string& host, uint16_t p) {
      // The count comes first so that it goes up in every phase; the first lookup belongs to the
      // open and is let through. The gate is shared because a lookup can still be waiting on it
      // when the source is gone.
      if (++*lookups > 1 && stall) lookupGate->wait();
      return net::resolveWithSystem(host, p);
    };
    TagList tags;
    std::unique_ptr<StationByteSource> source = play(station.url(), tags, options);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(readConnection(*source) == audioBytes(0, 2000));
    std::future<bool> next;
    // In the handover case nobody asks for the next connection: the reader makes it ahead by
    // itself and holds it ready.
    if (c.phase != Phase::Handover) next = std::async(std::launch::async, [&] { return source->nextConnection(); });
    if (c.phase == Phase::Lookup) {
      EXPECT_TRUE(eventually([&] { return *lookups == 2; }));
    }
    if (c.phase == Phase::Headers || c.phase == Phase::Handover) {
      EXPECT_TRUE(eventually([&] { return station.requests().size() == 2; }));
    }
    std::future<void> released = std::async(std::launch::async, [&] {
      source->close();
      // nextConnection() runs on the source, so it has to have returned before reset() destroys
      // it. close() comes first because it is what makes the call return.
      if (next.valid()) next.wait();
      source.reset();
    });
    EXPECT_EQ(released.wait_for(kPatience), std::future_status::ready);
    // Opened after the deadline check, so the check shows that the teardown does not wait for the
    // lookup. It has to open before released.wait(), which in a failed run would otherwise never
    // end.
    lookupGate->open();
    released.wait();
    if (next.valid()) {
      EXPECT_FALSE(next.get());
    }
  }
}

// The threads and the open descriptors of this process.
std::size_t entriesIn(const char* folder) {
  // The numbers are for comparing, not exact: they include the . and .. entries and, for the
  // descriptors, the one opendir() itself holds. These are the same in each count and cancel out.
  // A folder that cannot be opened counts as 0.
  std::size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST(StationReconnect, LeavesNoThreadsOrDescriptorsBehindOverManyReconnects) {
  LoopbackStation station([](StationClient& client) {
    client.send("ICY 200 OK\r\nicy-metaint:500\r\n\r\n" + icyInterleave(audioBytes(0, 1200), 500, {}));
  });
  // The same station over https too: every connection a TLS session of its own.
  const TestAuthority authority;
  TlsFrontDoor door(authority.issue("radio.test"), station.port());
  NetOptions secure = reconnecting();
  secure.resolver = [](const std::string&, uint16_t port) { return net::resolveWithSystem("127.0.0.1", port); };
  secure.tls = net::gnutlsTrusting(authority.certificatePem());
  const struct {
    std::string url;
    NetOptions options;
  } cases[] = {{station.url(), reconnecting()}, {door.url("radio.test"), secure}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t requestsBefore = station.requests().size();
    TagList tags;
    std::unique_ptr<StationByteSource> source = play(c.url, tags, c.options);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(readConnection(*source) == audioBytes(0, 1200));
    ASSERT_TRUE(nextConnection(*source));
    EXPECT_TRUE(readConnection(*source) == audioBytes(0, 1200));
    // Counted, as at the end, with the next connection made and waiting for the decoder.
    ASSERT_TRUE(eventually([&] { return station.requests().size() == requestsBefore + 3; }));
    // Two connections are played and a third waits, so the baseline holds what a waiting
    // connection costs. Counted before the third exists, it would be too low, and the check at the
    // end could fail without a leak.
    const std::size_t threads = entriesIn("/proc/self/task");
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    constexpr int kReconnects = 50;
    for (int k = 0; k < kReconnects; ++k) {
      ASSERT_TRUE(nextConnection(*source)) << k;
      ASSERT_TRUE(readConnection(*source) == audioBytes(0, 1200)) << k;
    }
    // The connection that waits is not counted: 2 + 50 = 52 have been taken, while the station has
    // seen 53 requests.
    EXPECT_EQ(dynamic_cast<net::StationStream&>(*source).connections(), 2u + kReconnects);
    ASSERT_TRUE(eventually([&] { return station.requests().size() == requestsBefore + 3 + kReconnects; }));
    // The lookups' own threads end shortly after their answers.
    EXPECT_TRUE(eventually([&] { return entriesIn("/proc/self/task") <= threads; }))
        << entriesIn("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(eventually([&] { return entriesIn("/proc/self/fd") <= descriptors; }))
        << entriesIn("/proc/self/fd") << " descriptors, " << descriptors << " before";
  }
}

// A station that hangs up early is no reason to connect again until the decoder has accepted the
// stream. If the open fails, one connection is all the station sees.
TEST(StationReconnect, ADropBeforeTheDecoderOpenedIsRetriedOnlyOnceItHas) {
  for (const bool decoderOpens : {true, false}) {
    SCOPED_TRACE(decoderOpens ? "the decoder opens" : "the open fails");
    // The station sends its burst and hangs up before the decoder has had a look.
    LoopbackStation station([](StationClient& client) { client.send("ICY 200 OK\r\n\r\n" + audioBytes(0, 1000)); });
    NetOptions options = reconnecting();
    options.timeout = 300ms;
    TagList tags;
    // Opened directly and not with play(), which would report openingDone() in both cases.
    std::unique_ptr<StationByteSource> source = openNetworkByteSource(station.url(), tags, options);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(readConnection(*source) == audioBytes(0, 1000));
    if (decoderOpens) source->openingDone();
    EXPECT_EQ(nextConnection(*source), decoderOpens);
    // Once played, each connection that hangs up is made again at once, so only a failed open's
    // count is settled here: its one connection.
    if (!decoderOpens) {
      EXPECT_EQ(station.requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace audioengine
