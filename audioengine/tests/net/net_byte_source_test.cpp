// The station client end to end against a loopback station: what the engine gets (result, tags,
// audio bytes) from well-behaved and from hostile stations, and that nothing hangs.
#include "net/net_byte_source.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "base/tag_list.h"
#include "loopback_station.h"
#include "tag_records.h"
#include "net/station_stream.h"

namespace audioengine {
namespace {

using net::testing::audioBytes;
using net::testing::chunkedBody;
using net::testing::eventually;
using net::testing::Gate;
using net::testing::icyInterleave;
using net::testing::LoopbackStation;
using net::testing::metadataBlock;
using net::testing::StationClient;

// Short timeouts keep the failure cases quick; the defaults are for real stations.
NetOptions quickOptions() {
  // The 1.5 s timeout stays below the 3 s idle limit. Tests that need another bound copy these
  // options and change single fields, so a new value here reaches them too.
  NetOptions options;
  options.timeout = std::chrono::milliseconds(1500);
  options.idleTimeout = std::chrono::milliseconds(3000);
  return options;
}

// The outcome of one attempt to open a station. A failed open leaves source null and the reason in
// error; a good one leaves error at None. The source is held by its base type, so tests that need
// buffer figures cast it back to StationStream.
struct Opened {
  std::unique_ptr<ByteSource> source;
  NetError error = NetError::None;
};

// Opens the station as the engine does once its decoder is open: from then on reads wait out stalls.
Opened open(const std::string& url, TagList& tags, const NetOptions& options = quickOptions()) {
  Opened opened;
  std::unique_ptr<StationByteSource> station = openNetworkByteSource(url, tags, options, &opened.error);
  // This has to come before the move on the next line, which empties station, and it needs the
  // null check because a failed open returns no object. A test of reads under the open's deadline
  // calls openNetworkByteSource itself to leave this step out.
  if (station) station->openingDone();
  opened.source = std::move(station);
  return opened;
}

// Reads until the source ends (or count bytes when given).
std::string readAll(ByteSource& source, std::size_t count = std::string::npos) {
  std::string bytes;
  char buffer[7000];  // not a multiple of anything the station uses
  while (bytes.size() < count) {
    // The second bound keeps the loop from asking past count: for 20000 the requests are at most
    // 7000, 7000 and 6000 bytes. Asking for more could swallow bytes that the caller's next read
    // is meant to check. With npos the difference stays huge and the buffer size decides.
    const std::size_t n = source.read(buffer, std::min(sizeof buffer, count - bytes.size()));
    // Zero means the end of the stream, not a pause, so the loop cannot spin. A stream shorter
    // than count returns what it had, and the caller's comparison shows the shortfall.
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

// SHOUTcast v1's answer, in its order.
std::string shoutcastHeaders(std::size_t metaint) {
  // The adjacent literals join first, up to the colon after icy-metaint, and the number is then
  // appended. That number must equal the interval given to icyInterleave, or the client would cut
  // audio and metadata apart at the wrong bytes.
  return "ICY 200 OK\r\n"
         "icy-notice1:<BR>This stream requires <a href=\"http://www.winamp.com/\">Winamp</a><BR>\r\n"
         "icy-notice2:SHOUTcast Distributed Network Audio Server/Linux v1.9.8<BR>\r\n"
         "icy-name:\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe Test\r\n"  // UTF-8
         "icy-genre:Rock\r\n"
         "icy-url:http://radio.example\r\n"
         "content-type:audio/mpeg\r\n"
         "icy-pub:1\r\n"
         "icy-metaint:" + std::to_string(metaint) + "\r\n"
         "icy-br:128\r\n"
         "\r\n";
}

// Station and test take turns through gates: headers, check, first title, check, and so on. Sent
// in one go, a later title could replace an earlier one before the test had looked, and the header
// tags could not be seen on their own.
TEST(NetByteSource, PlaysAShoutcastStationAndFollowsItsTitles) {
  constexpr std::size_t kMetaint = 8192;
  // Titles with apostrophes, Cyrillic in UTF-8 ("Кино - Группа крови") and in 1251 ("Ария").
  const std::vector<std::string> titles = {
      "Guns N' Roses - Sweet Child O' Mine",
      "\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe - \xd0\x93\xd1\x80\xd1\x83\xd0\xbf\xd0\xbf\xd0\xb0 "
      "\xd0\xba\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb8",
      "\xc0\xf0\xe8\xff - Don't Stop",
  };
  // Tags come out in 1251. The first title is ASCII and stays as it is, the second is converted
  // from UTF-8, and the third is not valid UTF-8, so its bytes must pass unchanged rather than be
  // converted again.
  const std::vector<std::string> expected1251 = {
      titles[0],
      "\xca\xe8\xed\xee - \xc3\xf0\xf3\xef\xef\xe0 \xea\xf0\xee\xe2\xe8",
      titles[2],
  };
  const std::size_t intervalsPerTitle = 3;
  // Nine full intervals and a tail: 8192 * 3 * 3 + 1000 = 74728 bytes. The tail checks that audio
  // after the last metadata block is delivered although its interval is incomplete.
  const std::string audio = audioBytes(0, kMetaint * intervalsPerTitle * titles.size() + 1000);
  std::vector<std::string> blocks;
  for (const std::string& title : titles) {
    // Apostrophes go in unescaped, so a parser that stopped at the first quote would return "Guns
    // N" for the first title. The value has to run on to the quote followed by a semicolon.
    blocks.push_back(metadataBlock("StreamTitle='" + title + "';StreamUrl='';"));
    // A metadata block of a single zero byte has no text. Two of them follow each title, and the
    // title must survive them instead of being cleared.
    for (std::size_t k = 1; k < intervalsPerTitle; ++k) blocks.emplace_back(1, '\0');
  }
  const std::string wire = icyInterleave(audio, kMetaint, blocks);
  // The station sends one title's intervals, then waits for the test to have seen that title.
  std::vector<std::size_t> segmentEnds;
  for (std::size_t k = 0, at = 0; k < blocks.size(); ++k) {
    // The position moves past one interval and its block. The first segment therefore ends at 3 *
    // 8192 bytes plus the title's block plus the two single zero bytes.
    at += kMetaint + blocks[k].size();
    if ((k + 1) % intervalsPerTitle == 0) segmentEnds.push_back(at);
  }
  // The loop's last end lies just behind the ninth block. Moving it to the end of the wire adds
  // the 1000 bytes of tail to the last segment.
  segmentEnds.back() = wire.size();
  std::vector<Gate> gates(titles.size());
  // Nor does the first title come before the test has seen the headers' tags alone.
  Gate headersSeen;
  LoopbackStation station([&](StationClient& client) {
    if (!client.send(shoutcastHeaders(kMetaint)) || !headersSeen.wait()) return;
    // The step expression takes the end of the segment just sent as the next start and then
    // advances t, in that order. The gate after the last segment keeps the script from returning
    // until the third title has been checked.
    for (std::size_t t = 0, at = 0; t < titles.size(); at = segmentEnds[t++]) {
      if (!client.send(wire.substr(at, segmentEnds[t] - at)) || !gates[t].wait()) return;
    }
  });

  TagList tags;
  Opened opened = open(station.url("/"), tags);
  // A fatal check, since the lines below dereference the source. The error is printed as a number
  // to tell the reason for a failed open.
  ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
  EXPECT_EQ(opened.source->contentType(), "audio/mpeg");
  EXPECT_FALSE(opened.source->seekable());
  EXPECT_EQ(opened.source->size(), -1);

  // This snapshot must be taken while the station still waits at headersSeen; a title could
  // otherwise be in the list already and the comparison would fail.
  const std::vector<TagRecord> headerTags = tagsOf(tags);
  const TagType icy = TagType::Shoutcast;
  const std::vector<TagRecord> expectedHeaders = {
      {icy, "icy-notice1", "<BR>This stream requires <a href=\"http://www.winamp.com/\">Winamp</a><BR>"},
      {icy, "icy-notice2", "SHOUTcast Distributed Network Audio Server/Linux v1.9.8<BR>"},
      {icy, "icy-name", "\xd0\xe0\xe4\xe8\xee Test"},
      {icy, "icy-genre", "Rock"},
      {icy, "icy-url", "http://radio.example"},
      {icy, "content-type", "audio/mpeg"},
      {icy, "icy-pub", "1"},
      {icy, "icy-metaint", "8192"},
      {icy, "icy-br", "128"},
  };
  // Fatal because the loop below uses the number of header tags, nine, as the index at which
  // StreamTitle must stand.
  ASSERT_EQ(headerTags, expectedHeaders);
  headersSeen.open();

  std::string received;
  for (std::size_t t = 0; t < titles.size(); ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(eventually([&] { return tags.updatedCount() == 1; }));
    // The count stays at ten for all three titles: a new title replaces the text of the existing
    // StreamTitle tag instead of adding another one.
    EXPECT_EQ(tags.count(), expectedHeaders.size() + 1);
    TagList::View view;
    ASSERT_TRUE(tags.get(expectedHeaders.size(), view));
    EXPECT_STREQ(view.name, "StreamTitle");
    EXPECT_EQ(std::string(view.data), expected1251[t]);
    // The length includes the terminating zero and counts converted bytes. The second title is 34
    // bytes in UTF-8 and 19 in 1251, so 20 is expected.
    EXPECT_EQ(view.dataLength, expected1251[t].size() + 1);
    EXPECT_EQ(view.type, icy);
    EXPECT_TRUE(view.updated);
    // Reading the tag through get cleared its updated flag, although the view still shows it as
    // set. That lets the next round wait for a count of one again.
    EXPECT_EQ(tags.updatedCount(), 0u);
    gates[t].open();
  }
  // No audio has been read until now, yet the three titles were seen. Titles thus take effect when
  // their metadata arrives, not when the audio around them is consumed, and the buffer has kept
  // the audio meanwhile.
  received = readAll(*opened.source);
  EXPECT_EQ(received.size(), audio.size());
  EXPECT_TRUE(received == audio) << "audio bytes differ";
  // The position counts audio bytes handed out, 74728 here. Metadata blocks and headers are not
  // part of it.
  EXPECT_EQ(opened.source->tell(), static_cast<int64_t>(audio.size()));
  EXPECT_EQ(opened.source->read(&received[0], 1), 0u);

  const std::vector<std::string> requests = station.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Searching backwards from position 0 can match just at the start, so this is a prefix test. It
  // stops after "1." and accepts either minor version.
  EXPECT_EQ(requests[0].rfind("GET / HTTP/1.", 0), 0u);
  // This request header asks the station to interleave titles with the audio. The line breaks on
  // both sides make sure that it is a whole header line and not part of another value.
  EXPECT_NE(requests[0].find("\r\nIcy-MetaData: 1\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:" + std::to_string(station.port()) + "\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nUser-Agent: "), std::string::npos);
}

TEST(NetByteSource, PlaysAnIcecastStationWithItsHeaderOrder) {
  constexpr std::size_t kMetaint = 16000;
  const std::string headers =
      "HTTP/1.0 200 OK\r\n"
      "Server: Icecast 2.4.4\r\n"
      "Connection: Close\r\n"
      "Date: Sat, 01 Jun 2024 12:00:00 GMT\r\n"
      "Content-Type: application/ogg\r\n"
      "Cache-Control: no-cache, no-store\r\n"
      "Expires: Mon, 26 Jul 1997 05:00:00 GMT\r\n"
      "Pragma: no-cache\r\n"
      "icy-br:96\r\n"
      "ice-audio-info:ice-samplerate=44100;ice-bitrate=96;ice-channels=2\r\n"
      "icy-description:\xce\xef\xe8\xf1\xe0\xed\xe8\xe5\r\n"  // 1251 "Описание"
      "icy-genre:Jazz\r\n"
      "icy-name:Night Jazz\r\n"
      "icy-pub:0\r\n"
      "icy-url:http://jazz.example\r\n"
      "icy-metaint:16000\r\n"
      "\r\n";
  // The first argument of audioBytes is an offset into a repeatable pattern and the second a
  // length. 100000 bytes make six intervals of 16000 and a rest of 4000.
  const std::string audio = audioBytes(11, 100000);
  // The first block is empty, so the title comes after 32000 bytes of audio. A stream may run for
  // some time before it names anything.
  const std::string wire = icyInterleave(audio, kMetaint, {std::string(1, '\0'), metadataBlock("StreamTitle='Take Five';")});
  LoopbackStation station([&](StationClient& client) { client.send(headers + wire); });

  TagList tags;
  Opened opened = open(station.url("/"), tags);
  ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
  EXPECT_EQ(opened.source->contentType(), "application/ogg");
  // Reading to the end also proves that the title's block was passed, so the tags below can be
  // compared without waiting.
  EXPECT_TRUE(readAll(*opened.source) == audio);

  const TagType ice = TagType::Icecast;
  // Two notices, the name and the genre lead the list whatever the station's order. The notices
  // were not sent and appear as empty strings; the other headers follow in the order of arrival
  // with their own spelling. Callers that read tags by index depend on these four places.
  const std::vector<TagRecord> expected = {
      {ice, "icy-notice1", ""},
      {ice, "icy-notice2", ""},
      {ice, "icy-name", "Night Jazz"},
      {ice, "icy-genre", "Jazz"},
      {ice, "Server", "Icecast 2.4.4"},
      {ice, "Connection", "Close"},
      {ice, "Date", "Sat, 01 Jun 2024 12:00:00 GMT"},
      {ice, "Content-Type", "application/ogg"},
      {ice, "Cache-Control", "no-cache, no-store"},
      {ice, "Expires", "Mon, 26 Jul 1997 05:00:00 GMT"},
      {ice, "Pragma", "no-cache"},
      {ice, "icy-br", "96"},
      {ice, "ice-audio-info", "ice-samplerate=44100;ice-bitrate=96;ice-channels=2"},
      {ice, "icy-description", "\xce\xef\xe8\xf1\xe0\xed\xe8\xe5"},
      {ice, "icy-pub", "0"},
      {ice, "icy-url", "http://jazz.example"},
      {ice, "icy-metaint", "16000"},
      {ice, "StreamTitle", "Take Five"},
  };
  EXPECT_EQ(tagsOf(tags), expected);
}

TEST(NetByteSource, PassesAStreamWithoutMetadataThroughAndStartsWithBytesFromTheHeaderPacket) {
  const std::string audio = audioBytes(0, 30000);
  LoopbackStation station([&](StationClient& client) {
    // Headers and the first audio in one packet, as Icecast's burst often arrives.
    client.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + audio);
  });
  TagList tags;
  Opened opened = open(station.url("/stream"), tags);
  ASSERT_NE(opened.source, nullptr);
  EXPECT_TRUE(readAll(*opened.source) == audio);
  // Without an icy-metaint header no byte may be taken for a metadata length. "<absent>" is what
  // tagText returns for a tag that is not in the list.
  EXPECT_EQ(tagText(tags, "StreamTitle"), "<absent>");
  EXPECT_EQ(station.requests().at(0).rfind("GET /stream HTTP/1.", 0), 0u);
}

TEST(NetByteSource, DecodesAChunkedAnswerBeneathTheMetadata) {
  constexpr std::size_t kMetaint = 1000;
  // 1010-byte chunks ("3f2"): the first chunk ends ten bytes into the first metadata block.
  constexpr std::size_t kChunk = 0x3f2;
  const std::string audio = audioBytes(0, 30000);
  const std::string icy = icyInterleave(audio, kMetaint, {metadataBlock("StreamTitle='Chunked Title';")});
  const std::string wire = chunkedBody(icy, {kChunk}, ";ext=1", "X-Trailer: end\r\n");
  // One chunk takes 3 + 6 + 2 + 1010 + 2 = 1023 bytes on the wire. The cut positions below are
  // counted from this border, so a change to the extension text or the number of size digits must
  // be carried into it.
  const std::size_t chunkWire = 3 + 6 + 2 + kChunk + 2;  // size, extension, CRLF, data, CRLF
  // The station stops after one digit of the second chunk's size, then inside the metadata block
  // that the chunk border cut, and waits for the test each time.
  const std::vector<std::size_t> cuts = {chunkWire + 1, chunkWire + 11 + 15, wire.size()};
  std::vector<Gate> gates(cuts.size());
  LoopbackStation station([&](StationClient& client) {
    if (!client.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: chunked\r\n"
                     "icy-metaint:1000\r\n\r\n")) {
      return;
    }
    for (std::size_t k = 0, at = 0; k < cuts.size(); at = cuts[k++]) {
      if (!client.send(wire.substr(at, cuts[k] - at)) || !gates[k].wait()) return;
    }
  });
  NetOptions options = quickOptions();
  // Just 1000 bytes of audio arrive before the first gate. The usual half second is 8000 bytes at
  // the assumed 128 kbit/s, so the first read would wait for audio that the station holds back
  // until that read is done.
  options.startBuffer = std::chrono::milliseconds(1);
  TagList tags;
  Opened opened = open(station.url(), tags, options);
  ASSERT_NE(opened.source, nullptr) << static_cast<int>(opened.error);
  EXPECT_EQ(tagText(tags, "Transfer-Encoding"), "chunked");
  // Before each cut: the audio of the first interval, and no title while its block is incomplete.
  EXPECT_TRUE(readAll(*opened.source, kMetaint) == audio.substr(0, kMetaint));
  EXPECT_EQ(tagText(tags, "StreamTitle"), "<absent>");
  gates[0].open();
  gates[1].open();
  // The title stands before this audio on the wire, so once these 29000 bytes are here it must be
  // in the tags. The exact count lets the read finish while the station still waits at its last
  // gate.
  EXPECT_TRUE(readAll(*opened.source, audio.size() - kMetaint) == audio.substr(kMetaint));
  EXPECT_EQ(tagText(tags, "StreamTitle"), "Chunked Title");
  gates[2].open();
}

TEST(NetByteSource, EndsAChunkedStreamAtItsFinalChunkOrItsFirstBrokenSizeLine) {
  const std::string audio = audioBytes(0, 20000);
  LoopbackStation station([&](StationClient& client) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (client.path() == "/final") {
      // The bytes after the final chunk and its trailers are not the stream's.
      client.send(head + chunkedBody(audio, {4096}) + "5\r\nextra\r\n");
    } else {
      // A chunk of 4096 bytes has the size "1000", four hex digits, so it takes 4 + 2 + 4096 + 2 =
      // 4104 bytes. Four whole chunks are sent, 16384 bytes of audio, and then a size line that is
      // not hex.
      client.send(head + chunkedBody(audio, {4096}).substr(0, 4 * (4 + 2 + 4096 + 2)) + "zz\r\nnot a chunk");
    }
    // The connection stays up after the last byte, so the end of the stream does not come from the
    // station hanging up.
    client.stayQuiet();
  });
  const struct {
    const char* path;
    std::size_t audio;
  } cases[] = {{"/final", audio.size()}, {"/broken", 4 * 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TagList tags;
    Opened opened = open(station.url(c.path), tags);
    ASSERT_NE(opened.source, nullptr);
    // The read runs on its own thread so that the test can put a limit on the wait and report a
    // stream that does not end.
    std::future<std::string> all = std::async(std::launch::async, [&] { return readAll(*opened.source); });
    ASSERT_EQ(all.wait_for(net::testing::kPatience), std::future_status::ready);
    EXPECT_TRUE(all.get() == audio.substr(0, c.audio));
  }
}

TEST(NetByteSource, FirstReadWaitsForHalfASecondOfAudio) {
  // Half a second is the bitrate / 8 / 2 bytes: 4000 at 64 kbit/s and 20000 at 320. Without an
  // icy-br header 128 kbit/s is assumed, which gives 8000.
  const struct {
    const char* bitrateHeader;
    std::size_t startBytes;
  } cases[] = {{"icy-br:64\r\n", 64000 / 8 / 2}, {"", 128000 / 8 / 2}, {"icy-br:320\r\n", 320000 / 8 / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitrateHeader);
    // A station trickling its audio in small pieces, as a live one does.
    const std::string audio = audioBytes(0, 40000);
    LoopbackStation station([&](StationClient& client) {
      if (!client.send(std::string("ICY 200 OK\r\n") + c.bitrateHeader + "\r\n")) return;
      for (std::size_t at = 0; at < audio.size(); at += 500) {
        if (!client.send(audio.substr(at, 500))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    TagList tags;
    Opened opened = open(station.url(), tags);
    ASSERT_NE(opened.source, nullptr);
    auto* stream = dynamic_cast<net::StationStream*>(opened.source.get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->startBytes(), c.startBytes);
    // The buffer is larger than the 40000 bytes sent, so its size cannot be what limits the first
    // read. More than startBytes may come back, since pieces keep arriving while the reader wakes
    // up.
    std::string first(65536, '\0');
    const std::size_t n = opened.source->read(&first[0], first.size());
    EXPECT_GE(n, c.startBytes);
    // Cuts off the unused zeros before the two parts are joined; they would otherwise sit in the
    // middle of the audio.
    first.resize(n);
    EXPECT_TRUE(first + readAll(*opened.source) == audio);
  }
}

TEST(NetByteSource, FollowsRedirectsUpToFiveAndRefusesLoops) {
  const std::string audio = audioBytes(5, 20000);
  // The script needs the port for absolute locations, but the port is known only once the station
  // exists. It is atomic because the script runs on the station's side while the test sets it.
  std::atomic<uint16_t> port{0};
  // "/hops/N" redirects to "/hops/N-1"; "/hops/0" plays. "/loop/a" and "/loop/b" point at each other.
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    std::string location;
    if (path.rfind("/hops/", 0) == 0) {
      const int hops = std::stoi(path.substr(6));
      if (hops == 0) {
        client.send("ICY 200 OK\r\nicy-name:Final\r\n\r\n" + audio);
        return;
      }
      // Alternate absolute and relative locations and the status codes stations use.
      const char* status = hops % 2 ? "302 Found" : "301 Moved Permanently";
      const std::string next = std::to_string(hops - 1);
      // From "/hops/5" the locations are "4", "/hops/3", an absolute URL to 2, "1" and "/hops/0".
      // The bare numbers must be resolved against the directory of the current path.
      location = hops % 3 == 0   ? "http://127.0.0.1:" + std::to_string(port.load()) + "/hops/" + next
                 : hops % 3 == 1 ? "/hops/" + next
                                 : next;
      client.send(std::string("HTTP/1.1 ") + status + "\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/loop/a" || path == "/loop/b") {
      client.send(std::string("HTTP/1.0 302 Found\r\nlocation: /loop/") + (path == "/loop/a" ? "b" : "a") + "\r\n\r\n");
    } else if (path == "/to-ftp") {
      client.send("HTTP/1.0 302 Found\r\nLocation: ftp://files.example/\r\n\r\n");
    } else if (path == "/no-location") {
      client.send("HTTP/1.0 302 Found\r\n\r\n");
    } else {
      client.send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  // Set before the first client connects, so that no script can build a location with port 0.
  port = station.port();
  // Five redirects and the final answer make six requests. From "/hops/6" the sixth answer is one
  // redirect too many and is not followed, so the count is six again. The loop ends after two,
  // when its next target was already visited. A redirect without a location counts as a bad
  // status.
  const struct {
    std::string path;
    NetError error;
    std::size_t requests;
  } cases[] = {
      {"/hops/1", NetError::None, 2},
      {"/hops/5", NetError::None, 6},
      {"/hops/6", NetError::TooManyRedirects, 6},
      {"/loop/a", NetError::RedirectLoop, 2},
      {"/to-ftp", NetError::BadRedirect, 1},
      {"/no-location", NetError::HttpStatus, 1},
  };
  // The station keeps its requests across the cases, so each case is judged by the increase since
  // the previous one.
  std::size_t requestsBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TagList tags;
    Opened opened = open(station.url(c.path), tags);
    EXPECT_EQ(opened.error, c.error);
    const std::vector<std::string> requests = station.requests();
    EXPECT_EQ(requests.size() - requestsBefore, c.requests);
    requestsBefore = requests.size();
    if (c.error != NetError::None) {
      EXPECT_EQ(opened.source, nullptr);
      // Headers of the redirects and refusals must not leave tags behind; the list is filled from
      // an answer that plays.
      EXPECT_EQ(tags.count(), 0u);
      continue;
    }
    ASSERT_NE(opened.source, nullptr);
    EXPECT_EQ(tagText(tags, "icy-name"), "Final");
    EXPECT_TRUE(readAll(*opened.source) == audio);
    EXPECT_NE(requests.back().find("GET /hops/0 "), std::string::npos);
  }
}

TEST(NetByteSource, FailsCleanlyOnStationsThatDoNotPlay) {
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    if (path == "/404") {
      client.send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>");
    } else if (path == "/icy-401") {
      client.send("ICY 401 Service Unavailable\r\n\r\n");
    } else if (path == "/500") {
      client.send("HTTP/1.1 500 Internal Server Error\r\n\r\n");
    } else if (path == "/garbage") {
      client.send("<html><body>Not a stream</body></html>\r\n\r\n");
      // Staying connected makes the error meaningful: a client that just waited for more would
      // report Timeout, while BadResponse shows that it judged the bytes. The same holds for the
      // other malformed answers that stay quiet.
      client.stayQuiet();
    } else if (path == "/binary") {
      client.send(audioBytes(0, 5000));
      client.stayQuiet();
    } else if (path == "/huge-header") {
      client.send("ICY 200 OK\r\nicy-name:");
      // One header value of 1 MiB without a line end. The client has to give up at a size limit of
      // its own, as no end of line comes.
      client.send(std::string(1 << 20, 'n'));
      client.stayQuiet();
    } else if (path == "/endless-headers") {
      client.send("HTTP/1.0 200 OK\r\n");
      // Here each line is short and valid, but 20000 lines of 38 bytes add up to 760000, so the
      // headers as a whole need a limit too. The loop stops early when the client has gone and
      // send fails.
      for (int i = 0; i < 20000 && client.send("X-Filler: abcdefghijklmnopqrstuvwxyz\r\n"); ++i) {
      }
      client.stayQuiet();
    } else if (path == "/cut-in-headers") {
      client.send("ICY 200 OK\r\nicy-name:Half");
    } else if (path == "/gzip") {
      // The list names gzip beneath the chunks. The open must fail, as the compressed bytes would
      // otherwise reach the decoder as audio.
      client.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + audioBytes(0, 5000));
    } else if (path == "/silent") {
      client.stayQuiet();
    } else if (path == "/silent-after-status") {
      client.send("ICY 200 OK\r\n");
      client.stayQuiet();
    }
  });
  NetOptions options = quickOptions();
  options.timeout = std::chrono::milliseconds(300);
  // The last two URLs fail before any connection is made: one has a scheme that is not supported
  // and the other lacks a host.
  const struct {
    std::string url;
    NetError error;
  } cases[] = {
      {station.url("/404"), NetError::HttpStatus},
      {station.url("/icy-401"), NetError::HttpStatus},
      {station.url("/500"), NetError::HttpStatus},
      {station.url("/garbage"), NetError::BadResponse},
      {station.url("/binary"), NetError::BadResponse},
      {station.url("/huge-header"), NetError::BadResponse},
      {station.url("/endless-headers"), NetError::BadResponse},
      {station.url("/cut-in-headers"), NetError::BadResponse},
      {station.url("/gzip"), NetError::BadResponse},
      {station.url("/silent"), NetError::Timeout},
      {station.url("/silent-after-status"), NetError::Timeout},
      {"ftp://127.0.0.1/", NetError::BadUrl},
      {"http:/nothing", NetError::BadUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TagList tags;
    Opened opened = open(c.url, tags, options);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(tags.count(), 0u);
  }
}

TEST(NetByteSource, FailsToConnectWhereNoStationListens) {
  uint16_t closedPort;
  {
    LoopbackStation gone([](StationClient&) {});
    // The port must be read inside the block. When the block ends the station is destroyed and its
    // listener closed, which leaves a port that was free a moment ago and that nobody answers on.
    closedPort = gone.port();
  }
  TagList tags;
  Opened opened = open("http://127.0.0.1:" + std::to_string(closedPort) + "/", tags);
  EXPECT_EQ(opened.source, nullptr);
  EXPECT_EQ(opened.error, NetError::ConnectFailed);
}

TEST(NetByteSource, EndsTheFirstReadWhenHeadersComeButNoAudio) {
  LoopbackStation station([](StationClient& client) {
    if (client.send("ICY 200 OK\r\nicy-name:Mute\r\n\r\n")) client.stayQuiet();
  });
  NetOptions options = quickOptions();
  options.timeout = std::chrono::milliseconds(300);
  TagList tags;
  Opened opened = open(station.url(), tags, options);
  // Headers are enough for the open to succeed. Missing audio shows at the first read, which must
  // return 0 instead of waiting on.
  ASSERT_NE(opened.source, nullptr);
  EXPECT_EQ(tagText(tags, "icy-name"), "Mute");
  char byte;
  EXPECT_EQ(opened.source->read(&byte, 1), 0u);
  EXPECT_EQ(opened.source->read(&byte, 1), 0u);
}

TEST(NetByteSource, ReadsWhileTheDecoderOpensEndAtTheOpenDeadline) {
  // A few bytes, too few to tell the format or open a decoder, then nothing.
  LoopbackStation station([](StationClient& client) {
    if (client.send("ICY 200 OK\r\ncontent-type:audio/mpeg\r\n\r\n\xff\xfb\x90\x64")) client.stayQuiet();
  });
  NetOptions options = quickOptions();
  options.timeout = std::chrono::milliseconds(300);
  options.idleTimeout = std::chrono::hours(1);  // only the open's deadline can end the wait
  TagList tags;
  // Called directly, not through open(), so openingDone is not called and the source stays in the
  // state in which a decoder is still probing it.
  std::unique_ptr<StationByteSource> source = openNetworkByteSource(station.url(), tags, options);
  ASSERT_NE(source, nullptr);
  char buffer[64];
  // Four bytes are far below the usual start amount of 8000, yet the read hands them over, so a
  // decoder can judge what little there is.
  EXPECT_EQ(source->read(buffer, sizeof buffer), 4u);
  std::future<std::size_t> next = std::async(std::launch::async, [&] { return source->read(buffer, sizeof buffer); });
  // The result is stored before close(), which would end the read by itself and hide the hang. The
  // assertion comes after close() because the destructor of this future waits for its thread, and
  // the idle limit is an hour.
  const bool ended = next.wait_for(net::testing::kPatience) == std::future_status::ready;
  source->close();  // releases a read still waiting
  ASSERT_TRUE(ended) << "the open would wait for the station as long as it stays quiet";
  EXPECT_EQ(next.get(), 0u);
  EXPECT_EQ(source->read(buffer, sizeof buffer), 0u);
}

TEST(NetByteSource, DrainsWhatArrivedWhenTheStationHangsUp) {
  constexpr std::size_t kMetaint = 1000;
  const std::vector<std::string> blocks = {metadataBlock("StreamTitle='One';")};
  // Hangs up halfway into an interval of audio.
  const std::string midAudio = icyInterleave(audioBytes(0, 25500), kMetaint, blocks);
  // Hangs up inside a metadata block: the audio before it still plays, the cut block never shows.
  std::string midBlock = icyInterleave(audioBytes(0, 26000), kMetaint, blocks);
  // The wire ends with the zero length of an empty block. Changing it to 2 announces 2 * 16 = 32
  // bytes of text, and the 16 that follow are half of them.
  midBlock.back() = '\x02';
  midBlock += "StreamTitle='Cut";
  LoopbackStation station([&](StationClient& client) {
    client.send("ICY 200 OK\r\nicy-metaint:1000\r\n\r\n" + (client.path() == "/mid-block" ? midBlock : midAudio));
  });
  const struct {
    const char* path;
    std::size_t audio;
  } cases[] = {{"/mid-audio", 25500}, {"/mid-block", 26000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TagList tags;
    Opened opened = open(station.url(c.path), tags);
    ASSERT_NE(opened.source, nullptr);
    EXPECT_TRUE(readAll(*opened.source) == audioBytes(0, c.audio));
    char byte;
    EXPECT_EQ(opened.source->read(&byte, 1), 0u);
    // The first title stays in place; the incomplete block neither replaces nor clears it.
    EXPECT_EQ(tagText(tags, "StreamTitle"), "One");
  }
}

TEST(NetByteSource, RidesOutAStallAndEndsAfterALongSilence) {
  const std::string first = audioBytes(0, 20000);
  const std::string second = audioBytes(20000, 20000);
  Gate stallOver;
  LoopbackStation station([&](StationClient& client) {
    if (!client.send("ICY 200 OK\r\n\r\n" + first)) return;
    if (client.path() == "/stall" && stallOver.wait()) client.send(second);
    if (client.path() == "/dead-air") client.stayQuiet();
  });

  TagList tags;
  Opened stalled = open(station.url("/stall"), tags);
  ASSERT_NE(stalled.source, nullptr);
  // Reads exactly what was sent, which leaves the buffer empty. The next read then meets a real
  // stall and not left-over audio.
  EXPECT_TRUE(readAll(*stalled.source, first.size()) == first);
  // The decoder is left waiting on an empty buffer until the station sends again.
  std::future<std::string> rest = std::async(std::launch::async, [&] { return readAll(*stalled.source); });
  auto* stream = dynamic_cast<net::StationStream*>(stalled.source.get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->bufferedBytes(), 0u);
  stallOver.open();
  ASSERT_EQ(rest.wait_for(net::testing::kPatience), std::future_status::ready);
  EXPECT_TRUE(rest.get() == second);

  NetOptions options = quickOptions();
  // The stall above ended within the 3 s idle limit. Here the limit is 200 ms and nothing follows,
  // so the stream must end by itself after handing over the 20000 bytes it had.
  options.idleTimeout = std::chrono::milliseconds(200);
  TagList deadTags;
  Opened dead = open(station.url("/dead-air"), deadTags, options);
  ASSERT_NE(dead.source, nullptr);
  std::future<std::string> all = std::async(std::launch::async, [&] { return readAll(*dead.source); });
  ASSERT_EQ(all.wait_for(net::testing::kPatience), std::future_status::ready);
  EXPECT_TRUE(all.get() == first);
}

TEST(NetByteSource, StopsTakingBytesFromTheStationWhileNobodyReads) {
  constexpr std::size_t kTotal = 48 << 20;
  constexpr std::size_t kPiece = 64 << 10;
  LoopbackStation station([&](StationClient& client) {
    if (!client.send("ICY 200 OK\r\n\r\n")) return;
    // 48 MiB in 768 pieces of 64 KiB, far more than the client's buffer and the sockets can hold,
    // so the station cannot finish unless somebody reads.
    for (std::size_t at = 0; at < kTotal; at += kPiece) {
      if (!client.send(audioBytes(at, kPiece))) return;
    }
  });
  TagList tags;
  Opened opened = open(station.url(), tags);
  ASSERT_NE(opened.source, nullptr);
  auto* stream = dynamic_cast<net::StationStream*>(opened.source.get());
  ASSERT_NE(stream, nullptr);
  // Nobody reads: the buffer fills, then the station's sends back up and stop.
  ASSERT_TRUE(eventually([&] { return stream->bufferedBytes() + net::StationStream::kReadBytes > NetOptions{}.bufferBytes; }));
  std::size_t lastSent = 0;
  int unchanged = 0;
  // The station counts as stopped after 50 polls in a row with the same total; any progress sets
  // the count back to 0. A single equal pair could be just a slow moment.
  ASSERT_TRUE(eventually([&] {
    const std::size_t sent = station.bytesSent();
    unchanged = sent == lastSent ? unchanged + 1 : 0;
    lastSent = sent;
    return unchanged >= 50;
  }));
  EXPECT_LT(lastSent, kTotal / 2);
  EXPECT_LE(stream->bufferedBytes(), NetOptions{}.bufferBytes);

  // Reading resumes the flow; every byte arrives in order.
  std::size_t checked = 0;
  bool same = true;
  char buffer[65536];
  for (std::size_t n; (n = opened.source->read(buffer, sizeof buffer)) > 0; checked += n) {
    // The expected bytes are made again from the offset, so the 48 MiB need not be kept. The step
    // expression moves checked on after this comparison, so it still names the start of the block
    // here.
    same = same && std::string(buffer, n) == audioBytes(checked, n);
  }
  EXPECT_EQ(checked, kTotal);
  EXPECT_TRUE(same);
}

TEST(NetByteSource, CloseEndsTheConnectionAtOnceWhateverTheReaderWaitsFor) {
  // "/quiet": the reader thread waits on the socket; "/flood": it waits for buffer space.
  std::atomic<int> clientsGone{0};
  LoopbackStation station([&](StationClient& client) {
    if (!client.send("ICY 200 OK\r\n\r\n" + audioBytes(0, 20000))) return;
    if (client.path() == "/flood") {
      for (std::size_t at = 20000; client.send(audioBytes(at, 4096)); at += 4096) {
      }
      ++clientsGone;
      return;
    }
    if (client.waitForClientClose()) ++clientsGone;
  });
  for (const char* path : {"/quiet", "/flood"}) {
    SCOPED_TRACE(path);
    // The counter runs on through both rounds, so each round looks for one more than it found at
    // its start.
    const int goneBefore = clientsGone;
    TagList tags;
    Opened opened = open(station.url(path), tags);
    ASSERT_NE(opened.source, nullptr);
    // On "/quiet" this empties the buffer, so the read started below has to block.
    EXPECT_TRUE(readAll(*opened.source, 20000) == audioBytes(0, 20000));
    auto* stream = dynamic_cast<net::StationStream*>(opened.source.get());
    if (std::string(path) == "/flood") {
      ASSERT_TRUE(eventually([&] { return stream->bufferedBytes() + net::StationStream::kReadBytes > NetOptions{}.bufferBytes; }));
    }
    // A decoder blocked in read() gets 0 as soon as the sound is released.
    std::future<std::size_t> blocked;
    if (std::string(path) == "/quiet") {
      blocked = std::async(std::launch::async, [&] {
        char buffer[100];
        return opened.source->read(buffer, sizeof buffer);
      });
    }
    opened.source->close();
    if (blocked.valid()) {
      ASSERT_EQ(blocked.wait_for(net::testing::kPatience), std::future_status::ready);
      EXPECT_EQ(blocked.get(), 0u);
    }
    char byte;
    // Applies to "/flood" as well, where the buffer was nearly full: after close() the buffered
    // audio is dropped, not played out.
    EXPECT_EQ(opened.source->read(&byte, 1), 0u);
    if (std::string(path) == "/quiet") {
      // The station sees the connection end while the sound still exists.
      EXPECT_TRUE(eventually([&] { return clientsGone == goneBefore + 1; }));
    }
    opened.source.reset();  // joins the reader thread
    // A station blocked sending into a full window sees it once the socket is gone.
    EXPECT_TRUE(eventually([&] { return clientsGone == goneBefore + 1; }));
  }
}

TEST(NetByteSource, ManyStreamsOpenAndReleaseWithoutLeftovers) {
  std::atomic<int> connectionsEnded{0};
  LoopbackStation station([&](StationClient& client) {
    // The connection is counted only when the client has closed it; a failed send does not count.
    // An interval of 100 bytes makes 200 metadata blocks in 20000 bytes, so the streams are busy
    // when released.
    if (client.send("ICY 200 OK\r\nicy-metaint:100\r\n\r\n" + icyInterleave(audioBytes(0, 20000), 100, {})) &&
        client.waitForClientClose()) {
      ++connectionsEnded;
    }
  });
  constexpr int kStreams = 30;
  for (int i = 0; i < kStreams; ++i) {
    TagList tags;
    Opened opened = open(station.url(), tags);
    ASSERT_NE(opened.source, nullptr);
    char buffer[512];
    // At least one byte must come through, so that the stream is running when it is torn down at
    // the end of the round.
    EXPECT_GT(opened.source->read(buffer, sizeof buffer), 0u);
    // Released without close(): the destructor ends the connection itself.
  }
  EXPECT_TRUE(eventually([&] { return connectionsEnded == kStreams; })) << connectionsEnded << " connections ended";
}

}  // namespace
}  // namespace audioengine
