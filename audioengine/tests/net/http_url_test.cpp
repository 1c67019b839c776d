/*
 * Checks how a station address is split into scheme, host, port and path, how it is written back,
 * and how a redirect location is combined with the address that answered. parseHttpUrl and
 * resolveLocation both give an empty optional for text they refuse. The redirect tests compare
 * through toString, so they rely on an address being written back in full, including a port that
 * is unusual for its scheme.
 */
#include "net/http_url.h"

#include <gtest/gtest.h>

namespace audioengine::net {
namespace {

// In rows with valid set to false the later fields are only fillers; the loop leaves the row
// before comparing them.
struct UrlCase {
  const char* text;
  bool valid;
  bool secure;
  const char* host;
  uint16_t port;
  const char* path;
};

TEST(HttpUrl, ParsesStationAddresses) {
  const UrlCase cases[] = {
      {"http://ice1.somafm.com:8000/", true, false, "ice1.somafm.com", 8000, "/"},
      {"http://radio.example", true, false, "radio.example", 80, "/"},
      {"HTTP://Radio.Example:80/live.mp3?x=1", true, false, "Radio.Example", 80, "/live.mp3?x=1"},
      {"http://127.0.0.1:65535/a/b", true, false, "127.0.0.1", 65535, "/a/b"},
      {"http://[::1]:8000/m", true, false, "::1", 8000, "/m"},
      {"http://user:pw@host:81/x#fragment", true, false, "host", 81, "/x"},
      {"http://host?q", true, false, "host", 80, "/?q"},
      {"http://host/my station.mp3", true, false, "host", 80, "/my%20station.mp3"},
      {"http://host/\xd0\xb0", true, false, "host", 80, "/%D0%B0"},
      {"https://host/", true, true, "host", 443, "/"},
      {"HTTPS://host:8443/live?x", true, true, "host", 8443, "/live?x"},
      {"https://", false, false, "", 0, ""},
      {"httpsx://host/", false, false, "", 0, ""},
      {"ftp://host/", false, false, "", 0, ""},
      {"host:8000/", false, false, "", 0, ""},
      {"http://", false, false, "", 0, ""},
      {"http://:8000/", false, false, "", 0, ""},
      {"http://host:/", false, false, "", 0, ""},
      {"http://host:0/", false, false, "", 0, ""},
      {"http://host:65536/", false, false, "", 0, ""},
      {"http://host:80a/", false, false, "", 0, ""},
      {"http://[::1/", false, false, "", 0, ""},
      {"http://ho st/", false, false, "", 0, ""},
      {"http://host/a\r\nX-Injected: 1", false, false, "", 0, ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<HttpUrl> url = parseHttpUrl(c.text);
    ASSERT_EQ(url.has_value(), c.valid);
    if (!url) continue;
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}

// What is unusual depends on the scheme: 443 is left out for https, while 80 is kept there. An
// IPv6 host is stored without brackets, so toString has to put them back.
TEST(HttpUrl, HostHeaderCarriesOnlyAnUnusualPort) {
  EXPECT_EQ(parseHttpUrl("http://a.example/")->hostHeader(), "a.example");
  EXPECT_EQ(parseHttpUrl("http://a.example:8000/")->hostHeader(), "a.example:8000");
  EXPECT_EQ(parseHttpUrl("http://[::1]:8000/x")->toString(), "http://[::1]:8000/x");
  EXPECT_EQ(parseHttpUrl("https://a.example:443/")->hostHeader(), "a.example");
  EXPECT_EQ(parseHttpUrl("https://a.example:80/")->toString(), "https://a.example:80/");
}

TEST(HttpUrl, ARelativeLocationKeepsTheSchemeThatAnswered) {
  const HttpUrl secure = *parseHttpUrl("https://station.example/streams/main.mp3");
  EXPECT_EQ(resolveLocation(secure, "//cdn.example/a")->toString(), "https://cdn.example/a");
  EXPECT_EQ(resolveLocation(secure, "backup.mp3")->toString(), "https://station.example/streams/backup.mp3");
  // A location with its own scheme wins, even when it leads from https to http.
  EXPECT_EQ(resolveLocation(secure, "http://plain.example/")->toString(), "http://plain.example/");
}

TEST(HttpUrl, ResolvesRedirectLocations) {
  // The port, directory and query each matter below. "backup.mp3" replaces everything after the
  // last slash of the path, "?sid=1" included, while "//cdn.example/a" takes over the scheme but
  // not port 8000. A "://" inside a query does not make a location absolute.
  const HttpUrl base = *parseHttpUrl("http://station.example:8000/streams/main.mp3?sid=1");
  const struct {
    const char* location;
    const char* resolved;  // null: not followed
  } cases[] = {
      {"http://other.example/live", "http://other.example/live"},
      {"  http://other.example:81/", "http://other.example:81/"},
      {"//cdn.example/a", "http://cdn.example/a"},
      {"/other.mp3", "http://station.example:8000/other.mp3"},
      {"backup.mp3", "http://station.example:8000/streams/backup.mp3"},
      {"/listen?from=http://old.example/", "http://station.example:8000/listen?from=http://old.example/"},
      {"relay.mp3?via=http://a/", "http://station.example:8000/streams/relay.mp3?via=http://a/"},
      {"https://secure.example/", "https://secure.example/"},
      {"ftp://files.example/", nullptr},
      {"", nullptr},
      {"/a\nb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const std::optional<HttpUrl> url = resolveLocation(base, c.location);
    ASSERT_EQ(url.has_value(), c.resolved != nullptr);
    if (url) {
      EXPECT_EQ(url->toString(), c.resolved);
    }
  }
}

}  // namespace
}  // namespace audioengine::net
