// The station's host lookup within the open's bound: a resolver that never answers cannot hold
// the open past its deadline, its abandoned thread lets go of what it holds once it does answer,
// and a name without an address fails without waiting for the deadline.
#include "net/host_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/tag_list.h"
#include "loopback_station.h"
#include "net/net_byte_source.h"
#include "tag_records.h"

namespace audioengine {
namespace {

using namespace std::chrono_literals;
using net::testing::audioBytes;
using net::testing::eventually;
using net::testing::Gate;
using net::testing::LoopbackStation;
using net::testing::StationClient;

TEST(HostResolver, AnOpenGivesUpOnALookupThatNeverAnswersAtItsDeadline) {
  // What the resolver holds: its last owner frees it.
  auto held = std::make_shared<Gate>();
  NetOptions options;
  options.timeout = 200ms;
  options.resolver = [held](const std::string&, uint16_t) {
    held->wait();
    return std::vector<net::ResolvedAddress>();
  };
  const long owners = held.use_count();
  TagList tags;
  NetError error = NetError::None;
  EXPECT_EQ(openNetworkByteSource("http://slow-name-server.test/", tags, options, &error), nullptr);
  EXPECT_EQ(error, NetError::Timeout);
  EXPECT_EQ(tags.count(), 0u);
  // The abandoned lookup still runs with its own copy of the resolver...
  EXPECT_EQ(held.use_count(), owners + 1);
  held->open();
  // ...and lets go of it once it answers.
  EXPECT_TRUE(eventually([&] { return held.use_count() == owners; })) << held.use_count();
}

TEST(HostResolver, ANameWithoutAnAddressFailsWithoutWaitingForTheDeadline) {
  NetOptions options;
  options.timeout = std::chrono::hours(1);  // waiting for it would time the test out
  options.resolver = [](const std::string&, uint16_t) { return std::vector<net::ResolvedAddress>(); };
  TagList tags;
  NetError error = NetError::None;
  EXPECT_EQ(openNetworkByteSource("http://no-such-station.test/", tags, options, &error), nullptr);
  EXPECT_EQ(error, NetError::ResolveFailed);
}

TEST(HostResolver, ConnectsToTheAddressesTheResolverGives) {
  LoopbackStation station([](StationClient& client) {
    client.send("ICY 200 OK\r\nicy-name:Named\r\n\r\n" + audioBytes(0, 2000));
  });
  std::atomic<int> lookups{0};
  NetOptions options;
  options.resolver = [&lookups](const std::string& host, uint16_t port) {
    ++lookups;
    return host == "radio.test" ? net::resolveWithSystem("127.0.0.1", port) : std::vector<net::ResolvedAddress>();
  };
  options.reconnectWaits = {};
  TagList tags;
  NetError error = NetError::None;
  std::unique_ptr<StationByteSource> source =
      openNetworkByteSource("http://radio.test:" + std::to_string(station.port()) + "/", tags, options, &error);
  ASSERT_NE(source, nullptr) << static_cast<int>(error);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(tagText(tags, "icy-name"), "Named");
  EXPECT_NE(station.requests().at(0).find("\r\nHost: radio.test:" + std::to_string(station.port()) + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace audioengine
