/*
 * Checks the HLS playlist parser and the functions that choose from its result. Playlist text goes
 * through parseHlsPlaylist, whose outcome tells whether the media or the master part is filled;
 * media() and master() add the header lines, expect the matching outcome and hand over that part.
 * The first tests cover the outcomes, the size bounds and the line forms, the next ones how tags
 * reach segments, and the last ones variants, renditions and the choice among them by codec and
 * bandwidth.
 */
#include "net/hls_playlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audioengine::net {
namespace {

using Outcome = HlsPlaylist::Outcome;
using Method = HlsKey::Method;

// Enough to be read as a media playlist, with no segment needed. Its two lines count towards the
// line bound, hence the kMaxHlsPlaylistLines - 2 in the bounds test.
const std::string kMediaHeader = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";

// Parses the text below the header and returns the media part. gtest's ASSERT macros need a void
// function, so a wrong outcome is recorded with EXPECT and a playlist without segments may still
// come back; check the size before indexing.
HlsMediaPlaylist media(const std::string& afterHeader) {
  const HlsPlaylist playlist = parseHlsPlaylist(kMediaHeader + afterHeader);
  EXPECT_EQ(playlist.outcome, Outcome::Media);
  return playlist.media;
}

HlsMasterPlaylist master(const std::string& afterHeader) {
  const HlsPlaylist playlist = parseHlsPlaylist("#EXTM3U\n" + afterHeader);
  EXPECT_EQ(playlist.outcome, Outcome::Master);
  return playlist.master;
}

std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// The first line has to be the #EXTM3U tag in upper case, with no other line before it, or the
// text is NotHls. After that the tags decide: variant tags make a master, a target duration a
// media playlist, and a mix of both kinds or neither is Invalid. Unreadable sequence numbers and
// byte ranges make the whole playlist Invalid, not just one segment.
TEST(HlsPlaylist, TellsMasterMediaAndWhatCannotBeFollowed) {
  const std::string segment = "#EXTINF:10,\na.ts\n";
  // The target duration may have a fraction but must be above 0 and not over a day: 6.5 passes, 0
  // and 86401 do not. An unusable one does no harm when a usable one follows.
  const struct {
    const char* name;
    std::string text;
    // Numbers run up to 18446744073709551615, the last of 64 bits. One segment may take it as its
    // sequence number; a second would need one more and makes the playlist Invalid. A
    // discontinuity before the first segment raises its count at once, so there a single segment
    // is too many. For the map, 2 bytes from 18446744073709551614 end one past that number.
    Outcome outcome;
  } cases[] = {
      {"empty", "", Outcome::NotHls},
      {"a plain M3U", "http://radio.example/stream.mp3\n", Outcome::NotHls},
      {"a PLS", "[playlist]\nFile1=http://radio.example/\n", Outcome::NotHls},
      {"an extended M3U's tag first", "#EXTINF:-1,Radio\n#EXTM3U\n", Outcome::NotHls},
      {"a longer first tag", "#EXTM3Ux\n#EXT-X-TARGETDURATION:10\n", Outcome::NotHls},
      {"a blank line first", "\n#EXTM3U\n#EXT-X-TARGETDURATION:10\n", Outcome::NotHls},
      {"lower case", "#extm3u\n#EXT-X-TARGETDURATION:10\n", Outcome::NotHls},
      {"a live playlist between segments", kMediaHeader, Outcome::Media},
      {"a media playlist", kMediaHeader + segment, Outcome::Media},
      {"a master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n", Outcome::Master},
      {"a master of unreadable variants", "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=1\na.m3u8\n", Outcome::Master},
      {"neither", "#EXTM3U\n#EXT-X-VERSION:3\nsomething\n", Outcome::Invalid},
      {"both", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n" + segment, Outcome::Invalid},
      {"no target duration", "#EXTM3U\n" + segment, Outcome::Invalid},
      {"fractional target duration", "#EXTM3U\n#EXT-X-TARGETDURATION:6.5\n" + segment, Outcome::Media},
      {"zero target duration", "#EXTM3U\n#EXT-X-TARGETDURATION:0\n" + segment, Outcome::Invalid},
      {"negative target duration", "#EXTM3U\n#EXT-X-TARGETDURATION:-10\n" + segment, Outcome::Invalid},
      {"target duration not a number", "#EXTM3U\n#EXT-X-TARGETDURATION:ten\n" + segment, Outcome::Invalid},
      {"target duration empty", "#EXTM3U\n#EXT-X-TARGETDURATION:\n" + segment, Outcome::Invalid},
      {"target duration over a day", "#EXTM3U\n#EXT-X-TARGETDURATION:86401\n" + segment, Outcome::Invalid},
      {"a usable target duration after an unusable one",
       "#EXTM3U\n#EXT-X-TARGETDURATION:x\n#EXT-X-TARGETDURATION:10\n" + segment, Outcome::Media},
      {"unreadable media sequence", kMediaHeader + "#EXT-X-MEDIA-SEQUENCE:-1\n" + segment,
       Outcome::Invalid},
      {"unreadable discontinuity sequence",
       kMediaHeader + "#EXT-X-DISCONTINUITY-SEQUENCE:1.5\n" + segment, Outcome::Invalid},
      {"unreadable byte range", kMediaHeader + "#EXT-X-BYTERANGE:10@\n" + segment,
       Outcome::Invalid},
      {"map without URI", kMediaHeader + "#EXT-X-MAP:BYTERANGE=\"10@0\"\n" + segment,
       Outcome::Invalid},
      {"map with an unreadable range", kMediaHeader + "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"x\"\n",
       Outcome::Invalid},
      {"map with an unquoted range", kMediaHeader + "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=10@0\n",
       Outcome::Invalid},
      {"map with an overflowing range",
       kMediaHeader + "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"2@18446744073709551614\"\n",
       Outcome::Invalid},
      {"last media sequence number", kMediaHeader + "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n" +
       segment, Outcome::Media},
      {"media sequence numbers past 64 bits",
       kMediaHeader + "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n" + segment + segment,
       Outcome::Invalid},
      {"discontinuity sequence numbers past 64 bits",
       kMediaHeader + "#EXT-X-DISCONTINUITY-SEQUENCE:18446744073709551615\n#EXT-X-DISCONTINUITY\n" +
           segment,
       Outcome::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HlsPlaylist playlist = parseHlsPlaylist(c.text);
    EXPECT_EQ(playlist.outcome, c.outcome);
    // Only the playlist read holds anything.
    if (playlist.outcome != Outcome::Media) {
      // Matters most where a playlist fails late, as when the second segment's sequence number no
      // longer fits: the first segment must not remain.
      EXPECT_TRUE(playlist.media.segments.empty());
    }
    if (playlist.outcome != Outcome::Master) {
      EXPECT_TRUE(playlist.master.variants.empty());
    }
  }
}

TEST(HlsPlaylist, RefusesWhatGoesPastItsBounds) {
  const std::string segment = "#EXTINF:10,\na.ts\n";
  // A segment, then comment lines up to the total.
  const auto bytes = [&](std::size_t total) {
    // Each padding line takes 1024 bytes or what is left, its line end included, so the text comes
    // to exactly total bytes. With 1 byte left the line is empty and just the \n is added.
    std::string text = kMediaHeader + segment;
    while (text.size() < total) text += std::string(std::min<std::size_t>(1024, total - text.size()) - 1, '#') + "\n";
    return text;
  };
  // The two header lines count towards total, so total - 2 empty lines follow, and total must be
  // at least 2 or the unsigned difference wraps. \r\n has to count as one line end: counted as
  // two, the CRLF case at the limit would be TooLarge.
  const auto lines = [&](std::size_t total, const std::string& end) {
    return "#EXTM3U" + end + "#EXT-X-TARGETDURATION:10" + end + repeated(end, total - 2);
  };
  const auto lineOf = [&](std::size_t length) { return kMediaHeader + std::string(length, 'a') + "\r\n"; };
  // Each segment holds its one-byte URI and the key's URI again.
  const std::size_t keyBytes = kMaxHlsLineBytes - 40;
  // Division rounds down, so this many segments stay within the bound and one more goes past it:
  // with a bound of 100 and 30 bytes a segment, 3 take 90 and 4 take 120.
  const std::size_t segmentsWithin = kMaxHlsSegmentTextBytes / (keyBytes + 1);
  // A short text can grow large once read, since one key line is repeated in each segment below
  // it; this is what the text bound limits. The tag around the URI takes 32 bytes, so the key line
  // stays 8 bytes under the line limit and does not fail for its own length.
  const auto keyCopies = [&](std::size_t segments) {
    return kMediaHeader + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + std::string(keyBytes, 'k') + "\"\n" +
           repeated("s\n", segments);
  };
  const struct {
    const char* name;
    std::string text;
    Outcome outcome;
  } cases[] = {
      {"most bytes", bytes(kMaxHlsPlaylistBytes), Outcome::Media},
      {"a byte more", bytes(kMaxHlsPlaylistBytes + 1), Outcome::TooLarge},
      {"not HLS, a byte more", std::string(kMaxHlsPlaylistBytes + 1, 'x'), Outcome::TooLarge},
      {"most lines", lines(kMaxHlsPlaylistLines, "\n"), Outcome::Media},
      {"most lines, CRLF", lines(kMaxHlsPlaylistLines, "\r\n"), Outcome::Media},
      {"a line more", lines(kMaxHlsPlaylistLines + 1, "\n"), Outcome::TooLarge},
      {"a line more, CR", lines(kMaxHlsPlaylistLines + 1, "\r"), Outcome::TooLarge},
      {"most segments", kMediaHeader + repeated("s\n", kMaxHlsPlaylistLines - 2), Outcome::Media},
      {"longest line", lineOf(kMaxHlsLineBytes), Outcome::Media},
      {"a longer line", lineOf(kMaxHlsLineBytes + 1), Outcome::TooLarge},
      {"a longer line of blanks", kMediaHeader + std::string(kMaxHlsLineBytes + 1, ' ') + "\n", Outcome::TooLarge},
      {"most copied text", keyCopies(segmentsWithin), Outcome::Media},
      {"more copied text", keyCopies(segmentsWithin + 1), Outcome::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HlsPlaylist playlist = parseHlsPlaylist(c.text);
    EXPECT_EQ(playlist.outcome, c.outcome);
    if (playlist.outcome == Outcome::TooLarge) {
      EXPECT_TRUE(playlist.media.segments.empty());
    }
  }
  // A bare URI line makes a segment without any #EXTINF, so each line after the two of the header
  // has to give one.
  EXPECT_EQ(media(repeated("s\n", kMaxHlsPlaylistLines - 2)).segments.size(), kMaxHlsPlaylistLines - 2);
}

TEST(HlsPlaylist, ReadsTheSameWhateverTheLineEndsBlanksAndByteOrderMark) {
  const std::string lf =
      "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:7\n# comment\n#EXTINF:8.0,One\none.aac\n"
      "#EXTINF:7.5,Two\nhttp://cdn.example/two.aac?x=1\n#EXT-X-ENDLIST\n";
  // Puts end in the place of each \n. In the blanks case a line gets a blank and a tab at its end,
  // two blank lines after it and a tab before the next line, so even #EXTM3U has blanks behind it
  // and must still be recognised.
  const auto replaced = [&](const std::string& end) {
    std::string text;
    for (const char c : lf) text += c == '\n' ? end : std::string(1, c);
    return text;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", lf},
      {"CRLF", replaced("\r\n")},
      {"CR", replaced("\r")},
      {"blank lines and blanks around lines", replaced(" \t\n\n \n\t")},
      {"no last line end", lf.substr(0, lf.size() - 1)},
      {"byte order mark", "\xef\xbb\xbf" + replaced("\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HlsPlaylist playlist = parseHlsPlaylist(c.text);
    ASSERT_EQ(playlist.outcome, Outcome::Media);
    EXPECT_EQ(playlist.media.targetDuration, 8);
    EXPECT_TRUE(playlist.media.endList);
    ASSERT_EQ(playlist.media.segments.size(), 2u);
    EXPECT_EQ(playlist.media.segments[0].uri, "one.aac");
    EXPECT_EQ(playlist.media.segments[0].title, "One");
    EXPECT_EQ(playlist.media.segments[0].sequence, 7u);
    EXPECT_EQ(playlist.media.segments[1].uri, "http://cdn.example/two.aac?x=1");
    EXPECT_EQ(playlist.media.segments[1].duration, 7.5);
    EXPECT_EQ(playlist.media.segments[1].sequence, 8u);
  }
}

TEST(HlsMediaPlaylist, CarriesEachTagToTheSegmentsItAppliesTo) {
  // Key and map stay in force until the next tag of their kind, so seg2682.m4s still has the key
  // set before seg2681.m4s, and METHOD=NONE ends it for the next one. #EXTINF, #EXT-X-BYTERANGE
  // and #EXT-X-DISCONTINUITY hold for one segment. Unknown tags and comments in between change
  // nothing.
  const HlsMediaPlaylist live = media(
      "#EXT-X-VERSION:7\n"
      "#EXT-X-MEDIA-SEQUENCE:2680\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
      "#EXT-X-MAP:URI=\"init.mp4\"\n"
      "#EXTINF:5.96,Artist - Title, Live\n"
      "seg2680.m4s\n"
      "# a comment\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k1\",IV=0x000102030405060708090a0b0c0d0e0f\n"
      "#EXT-X-SOMETHING-NEW:X=1\n"
      "#EXTINF:6.0,\n"
      "seg2681.m4s\n"
      "#EXT-X-DISCONTINUITY\n"
      "#EXT-X-MAP:URI=\"init2.mp4\"\n"
      "#EXTINF:6\n"
      "seg2682.m4s\n"
      "#EXT-X-KEY:METHOD=NONE\n"
      "#EXT-X-BYTERANGE:1000@500\n"
      "#EXTINF:4,\n"
      "whole.aac\n"
      "#EXT-X-BYTERANGE:2000\n"
      "#EXTINF:4,\n"
      "whole.aac\n"
      "#EXT-X-DISCONTINUITY\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n"
      "#EXTINF:6,\n"
      "last.ts\n");
  EXPECT_EQ(live.targetDuration, 10);
  EXPECT_EQ(live.mediaSequence, 2680u);
  EXPECT_EQ(live.discontinuitySequence, 3u);
  EXPECT_FALSE(live.endList);
  const struct {
    const char* uri;
    double duration;
    // Starts at the playlist's 3 and rises with each discontinuity: 4 from seg2682.m4s on, 5 at
    // last.ts. The flag beside it is set just for the segment right after the tag.
    uint64_t discontinuitySequence;
    bool discontinuity;
    Method method;
    const char* keyUri;
    bool iv;
    const char* mapUri;
    // 1000@500 covers bytes 500 to 1499, so the 2000 that follows for the same URI without an
    // offset starts at 1500.
    std::optional<std::pair<uint64_t, uint64_t>> range;  // length, offset
    const char* title;
  } expected[] = {
      {"seg2680.m4s", 5.96, 3, false, Method::None, "", false, "init.mp4", std::nullopt, "Artist - Title, Live"},
      {"seg2681.m4s", 6, 3, false, Method::Aes128, "https://keys.example/k1", true, "init.mp4", std::nullopt, ""},
      {"seg2682.m4s", 6, 4, true, Method::Aes128, "https://keys.example/k1", true, "init2.mp4", std::nullopt, ""},
      {"whole.aac", 4, 4, false, Method::None, "", false, "init2.mp4", std::pair<uint64_t, uint64_t>{1000, 500}, ""},
      {"whole.aac", 4, 4, false, Method::None, "", false, "init2.mp4", std::pair<uint64_t, uint64_t>{2000, 1500}, ""},
      {"last.ts", 6, 5, true, Method::Aes128, "k2", false, "init2.mp4", std::nullopt, ""},
  };
  ASSERT_EQ(live.segments.size(), std::size(expected));
  for (std::size_t i = 0; i < live.segments.size(); ++i) {
    SCOPED_TRACE(i);
    const HlsSegment& segment = live.segments[i];
    const auto& e = expected[i];
    EXPECT_EQ(segment.uri, e.uri);
    EXPECT_EQ(segment.duration, e.duration);
    EXPECT_EQ(segment.sequence, 2680 + i);
    EXPECT_EQ(segment.discontinuitySequence, e.discontinuitySequence);
    EXPECT_EQ(segment.discontinuity, e.discontinuity);
    EXPECT_EQ(segment.key.method, e.method);
    EXPECT_EQ(segment.key.uri, e.keyUri);
    EXPECT_EQ(segment.key.iv.has_value(), e.iv);
    ASSERT_TRUE(segment.map);
    EXPECT_EQ(segment.map->uri, e.mapUri);
    ASSERT_EQ(segment.byteRange.has_value(), e.range.has_value());
    if (e.range) {
      EXPECT_EQ(segment.byteRange->length, e.range->first);
      EXPECT_EQ(segment.byteRange->offset, e.range->second);
    }
    EXPECT_EQ(segment.title, e.title);
  }
  // The hex digits fill the array from its first byte, so an IV that begins 0x0001 and ends 0e0f
  // gives 0, 1 and so on up to 15.
  EXPECT_EQ(live.segments[1].key.iv, (std::array<uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  const HlsMediaPlaylist finished = media("#EXTINF:10,\na.ts\n#EXT-X-ENDLIST\n");
  EXPECT_TRUE(finished.endList);
  EXPECT_FALSE(finished.segments[0].map);
}

TEST(HlsMediaPlaylist, CountsADiscontinuityBeforeTheFirstSegmentAndOneForSeveralTags) {
  // No #EXT-X-DISCONTINUITY-SEQUENCE is given, so the count starts at 0. The tag before a.ts makes
  // it 1, the two before b.ts add one between them and make it 2, and c.ts keeps the 2 with its
  // flag clear.
  const HlsMediaPlaylist playlist = media(
      "#EXT-X-DISCONTINUITY\n#EXTINF:10,\na.ts\n#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY\n#EXTINF:10,\nb.ts\n"
      "#EXTINF:10,\nc.ts\n");
  ASSERT_EQ(playlist.segments.size(), 3u);
  EXPECT_TRUE(playlist.segments[0].discontinuity);
  EXPECT_EQ(playlist.segments[0].discontinuitySequence, 1u);
  EXPECT_EQ(playlist.segments[1].discontinuitySequence, 2u);
  EXPECT_FALSE(playlist.segments[2].discontinuity);
  EXPECT_EQ(playlist.segments[2].discontinuitySequence, 2u);
}

TEST(HlsMediaPlaylist, ReadsTheKeyInForceAndTellsTheOnesItCannotUse) {
  using Bytes = std::array<uint8_t, 16>;
  // 0x1 is read as a 128-bit number, padded with zeros on the left, so the 1 lands in the last
  // byte. An IV too long for 16 bytes is refused, not cut.
  const Bytes one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // A key line that cannot be used becomes Method::Other with no URI or IV, while the playlist
  // itself stays readable. That covers a missing or unquoted URI, an unknown method, a bad IV, a
  // KEYFORMAT other than the quoted "identity" and a line that is no attribute list. Falling back
  // to None instead would mark encrypted segments as clear.
  const struct {
    const char* keys;
    Method method;
    const char* uri;
    std::optional<Bytes> iv;
  } cases[] = {
      {"", Method::None, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\"", Method::Aes128, "k", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",IV=0X00000000000000000000000000000001", Method::Aes128, "k", one},
      {"METHOD=AES-128,URI=\"k\",IV=0x1", Method::Aes128, "k", one},
      {"IV=0x1,URI=\"k\",METHOD=AES-128,KEYFORMAT=\"identity\",KEYFORMATVERSIONS=\"1\"", Method::Aes128, "k", one},
      {"METHOD=SAMPLE-AES,URI=\"skd://k\"", Method::SampleAes, "skd://k", std::nullopt},
      {"METHOD=NONE", Method::None, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",IV=0x100000000000000000000000000000000", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",IV=\"0x1\"", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",IV=0xZZ", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k\",KEYFORMAT=identity", Method::Other, "", std::nullopt},
      {"METHOD=SAMPLE-AES-CTR,URI=\"k\"", Method::Other, "", std::nullopt},
      {"METHOD=AES-128", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=k", Method::Other, "", std::nullopt},
      {"URI=\"k\"", Method::Other, "", std::nullopt},
      {"METHOD=AES-128,URI=\"k", Method::Other, "", std::nullopt},
      // Several before one segment, one per KEYFORMAT: one this engine can use wins.
      {"METHOD=AES-128,URI=\"k\"\n"
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://f\",KEYFORMAT=\"com.apple.streamingkeydelivery\"",
       Method::Aes128, "k", std::nullopt},
      {"METHOD=SAMPLE-AES,URI=\"skd://f\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"",
       Method::Aes128, "k", std::nullopt},
      {"METHOD=AES-128,URI=\"k\"\n#EXT-X-KEY:METHOD=NONE", Method::None, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // An empty keys string leaves the tag out altogether. The tag name is put before the first key
    // only; rows with two keys write the second #EXT-X-KEY: themselves.
    const std::string keyLines = *c.keys ? "#EXT-X-KEY:" + std::string(c.keys) + "\n" : "";
    const HlsMediaPlaylist playlist = media(keyLines + "#EXTINF:10,\na.ts\n");
    ASSERT_EQ(playlist.segments.size(), 1u);
    // Of two keys before one segment the usable one wins over an Other one in either order, but
    // METHOD=NONE after a usable key ends the encryption.
    const HlsKey& key = playlist.segments[0].key;
    EXPECT_EQ(key.method, c.method);
    EXPECT_EQ(key.uri, c.uri);
    EXPECT_EQ(key.iv, c.iv);
  }
  // Only keys between two segments compete: the next segment takes whatever the next key is.
  const HlsMediaPlaylist changing = media(
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\na.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"other\"\nb.ts\n");
  ASSERT_EQ(changing.segments.size(), 2u);
  EXPECT_EQ(changing.segments[0].key.method, Method::Aes128);
  EXPECT_EQ(changing.segments[1].key.method, Method::Other);
}

TEST(HlsMediaPlaylist, ResolvesByteRangesOrRefusesThoseItCannot) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // length, offset; (0, 0) for none
  // A range without an offset starts where the previous segment's range ended, provided that
  // segment had a range of the same URI: 100@0, 50 and 10 start at 0, 100 and 150. After another
  // URI, after a whole resource or at the start there is nothing to count from, and the playlist
  // is Invalid.
  const struct {
    const char* name;
    const char* lines;
    // Offset plus length may reach 18446744073709551615 but not pass it: 1@18446744073709551614
    // just fits, and continuing it by 1 byte no longer does.
    std::optional<Ranges> ranges;  // none: Invalid
  } cases[] = {
      {"each with an offset", "#EXT-X-BYTERANGE:100@0\na\n#EXT-X-BYTERANGE:50@1000\nb\n", Ranges{{100, 0}, {50, 1000}}},
      {"continued", "#EXT-X-BYTERANGE:100@0\na\n#EXT-X-BYTERANGE:50\na\n#EXT-X-BYTERANGE:10\na\n",
       Ranges{{100, 0}, {50, 100}, {10, 150}}},
      {"only for the next segment", "#EXT-X-BYTERANGE:10@5\na\na\n", Ranges{{10, 5}, {0, 0}}},
      {"through other tags", "#EXT-X-BYTERANGE:10@5\n#EXTINF:1,\n#EXT-X-DISCONTINUITY\na\n", Ranges{{10, 5}}},
      {"up to the last byte", "#EXT-X-BYTERANGE:1@18446744073709551614\na\n", Ranges{{1, 18446744073709551614u}}},
      {"nothing to continue", "#EXT-X-BYTERANGE:100\na\n", std::nullopt},
      {"another resource to continue", "#EXT-X-BYTERANGE:100@0\na\n#EXT-X-BYTERANGE:50\nb\n", std::nullopt},
      {"a whole resource to continue", "a\n#EXT-X-BYTERANGE:50\na\n", std::nullopt},
      {"past the last byte", "#EXT-X-BYTERANGE:2@18446744073709551614\na\n", std::nullopt},
      {"continued past the last byte", "#EXT-X-BYTERANGE:1@18446744073709551614\na\n#EXT-X-BYTERANGE:1\na\n",
       std::nullopt},
      {"no length", "#EXT-X-BYTERANGE:@10\na\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed directly, as media() would record a failure for the rows that are meant to be
    // Invalid.
    const HlsPlaylist playlist = parseHlsPlaylist(kMediaHeader + c.lines);
    if (!c.ranges) {
      EXPECT_EQ(playlist.outcome, Outcome::Invalid);
      continue;
    }
    ASSERT_EQ(playlist.outcome, Outcome::Media);
    Ranges ranges;
    for (const HlsSegment& segment : playlist.media.segments) {
      ranges.emplace_back(segment.byteRange ? segment.byteRange->length : 0,
                          segment.byteRange ? segment.byteRange->offset : 0);
    }
    EXPECT_EQ(ranges, *c.ranges);
  }
}

TEST(HlsMediaPlaylist, ReadsTheMapsRangeFromItsStartWhenNoOffsetIsGiven) {
  // A map has no earlier range to continue, so a length alone counts from byte 0: "600" is 600
  // bytes at 0. An empty BYTERANGE reads like a missing one and gives no range.
  const struct {
    const char* attributes;
    std::optional<std::pair<uint64_t, uint64_t>> range;  // length, offset
  } cases[] = {
      {"URI=\"init.mp4\"", std::nullopt},
      {"URI=\"init.mp4\",BYTERANGE=\"\"", std::nullopt},
      {"URI=\"init.mp4\",BYTERANGE=\"720@16\"", std::pair<uint64_t, uint64_t>{720, 16}},
      {"BYTERANGE=\"600\",URI=\"init.mp4\"", std::pair<uint64_t, uint64_t>{600, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const HlsMediaPlaylist playlist = media("#EXT-X-MAP:" + std::string(c.attributes) + "\na.mp4\n");
    ASSERT_TRUE(playlist.segments.at(0).map);
    const HlsMap& map = *playlist.segments[0].map;
    EXPECT_EQ(map.uri, "init.mp4");
    ASSERT_EQ(map.byteRange.has_value(), c.range.has_value());
    if (c.range) {
      EXPECT_EQ(map.byteRange->length, c.range->first);
      EXPECT_EQ(map.byteRange->offset, c.range->second);
    }
  }
}

TEST(HlsMediaPlaylist, ReadsDurationAndTitleFromExtinfOrNeither) {
  // Duration and title stand or fall together: if the duration cannot be read or is above 86400,
  // the title is dropped as well and the segment stays, with 0 and an empty title. The first comma
  // separates the two, so later ones belong to the title, and blanks around it go. Of two #EXTINF
  // lines before a segment the last holds.
  const struct {
    const char* extinf;
    double duration;
    const char* title;
  } cases[] = {
      {"#EXTINF:10,Title", 10, "Title"},
      {"#EXTINF:9.5", 9.5, ""},
      {"#EXTINF:3, Artist - Song, Live \t", 3, "Artist - Song, Live"},
      {"#EXTINF:4,\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe", 4, "\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe"},
      {"#EXTINF:86400,Day", 86400, "Day"},
      {"#EXTINF:86401,Longer", 0, ""},
      {"#EXTINF:-1,Radio", 0, ""},
      {"#EXTINF:abc,T", 0, ""},
      {"#EXTINF:1e3,T", 0, ""},
      {"#EXTINF:,T", 0, ""},
      {"#EXTINF", 0, ""},
      {"", 0, ""},
      {"#EXTINF:5,First\n#EXTINF:6,Second", 6, "Second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extinf);
    const HlsMediaPlaylist playlist = media(std::string(c.extinf) + "\na.ts\n#EXTINF:1,Next\nb.ts\n");
    ASSERT_EQ(playlist.segments.size(), 2u);
    EXPECT_EQ(playlist.segments[0].duration, c.duration);
    EXPECT_EQ(playlist.segments[0].title, c.title);
    EXPECT_EQ(playlist.segments[1].title, "Next");
  }
}

// Shared by several tests, which add #EXTM3U through master(). It yields five variants: of the two
// tags in a row the later one goes with he64.m3u8, stray.m3u8 has no tag and is left out, and the
// I-frame tag carries its URI itself and is no variant. Three of the four renditions stay; the one
// without a GROUP-ID does not.
constexpr const char* kMaster =
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",AUTOSELECT=YES,URI=\"en/a.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Русский\",LANGUAGE=\"ru\",DEFAULT=YES,URI=\"ru/a.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"subs.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"No group\",URI=\"x.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"ec-3\",AUDIO=\"aac\"\n"
    "surround.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=128000,AVERAGE-BANDWIDTH=120000,CODECS=\"mp4a.40.2\",AUDIO=\"aac\"\n"
    "# a comment and an unknown tag before the URI\n"
    "#EXT-X-SOMETHING-NEW\n"
    "aac128.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=256000\n"
    "http://cdn.example/unknown.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1500000,RESOLUTION=640x360,CODECS=\"avc1.42e01e, mp4a.40.5\"\n"
    "video.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.29\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.29\"\n"
    "he64.m3u8\n"
    "stray.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\n";

TEST(HlsMasterPlaylist, ReadsVariantsWithTheirURIsAndRenditions) {
  const HlsMasterPlaylist read = master(kMaster);
  // Variants keep the order of the text, not of their bandwidth. Codecs are split at the commas
  // and lose their blanks, as in the pair of video.m3u8; a missing CODECS gives an empty list and
  // a missing AUDIO an empty group.
  const struct {
    const char* uri;
    uint64_t bandwidth;
    std::vector<std::string> codecs;
    const char* audioGroup;
  } variants[] = {
      {"surround.m3u8", 2000000, {"ec-3"}, "aac"},
      {"aac128.m3u8", 128000, {"mp4a.40.2"}, "aac"},
      {"http://cdn.example/unknown.m3u8", 256000, {}, ""},
      {"video.m3u8", 1500000, {"avc1.42e01e", "mp4a.40.5"}, ""},
      {"he64.m3u8", 64000, {"mp4a.40.29"}, ""},
  };
  ASSERT_EQ(read.variants.size(), std::size(variants));
  for (std::size_t i = 0; i < read.variants.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.variants[i].uri, variants[i].uri);
    EXPECT_EQ(read.variants[i].bandwidth, variants[i].bandwidth);
    EXPECT_EQ(read.variants[i].codecs, variants[i].codecs);
    EXPECT_EQ(read.variants[i].audioGroup, variants[i].audioGroup);
  }
  ASSERT_EQ(read.renditions.size(), 3u);
  const HlsRendition& russian = read.renditions[1];
  EXPECT_EQ(russian.type, "AUDIO");
  EXPECT_EQ(russian.groupId, "aac");
  EXPECT_EQ(russian.name, "Русский");
  EXPECT_EQ(russian.language, "ru");
  EXPECT_EQ(russian.uri, "ru/a.m3u8");
  EXPECT_TRUE(russian.isDefault);
  // The Russian line has DEFAULT=YES but no AUTOSELECT, and the one does not imply the other here.
  EXPECT_FALSE(russian.autoselect);
  EXPECT_FALSE(read.renditions[0].isDefault);
  EXPECT_TRUE(read.renditions[0].autoselect);
  EXPECT_EQ(read.renditions[2].type, "SUBTITLES");
}

TEST(HlsMasterPlaylist, PassesOverVariantsAndRenditionsItCannotRead) {
  // BANDWIDTH is required and must be a plain whole number; CODECS and AUDIO may be missing, but
  // once written they must be quoted. The last row names nine codecs, one above the limit. The
  // variant is dropped while the playlist stays a master.
  const char* variants[] = {
      "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\"",
      "#EXT-X-STREAM-INF:BANDWIDTH=12.5",
      "#EXT-X-STREAM-INF:BANDWIDTH=\"128000\"",
      "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=mp4a.40.2",
      "#EXT-X-STREAM-INF:BANDWIDTH=128000,AUDIO=aac",
      "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2",
      "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"a,b,c,d,e,f,g,h,i\"",
  };
  for (const char* variant : variants) {
    SCOPED_TRACE(variant);
    EXPECT_TRUE(master(std::string(variant) + "\nv.m3u8\n").variants.empty());
  }
  EXPECT_EQ(master("#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"a,b,c,d,e,f,g,h\"\nv.m3u8\n").variants.at(0).codecs.size(),
            kMaxHlsVariantCodecs);
  // TYPE unquoted, GROUP-ID and NAME quoted are required; URI and LANGUAGE are optional but have
  // to be quoted when given.
  const char* renditions[] = {
      "TYPE=AUDIO,GROUP-ID=\"g\"",
      "TYPE=AUDIO,NAME=\"n\"",
      "GROUP-ID=\"g\",NAME=\"n\"",
      "TYPE=\"AUDIO\",GROUP-ID=\"g\",NAME=\"n\"",
      "TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",URI=a.m3u8",
      "TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",LANGUAGE=en",
  };
  for (const char* rendition : renditions) {
    SCOPED_TRACE(rendition);
    EXPECT_TRUE(master("#EXT-X-MEDIA:" + std::string(rendition) + "\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n")
                    .renditions.empty());
  }
}

TEST(HlsMasterPlaylist, ChoosesTheHighestBandwidthItCanDecode) {
  const auto rejectAll = [](std::string_view) { return false; };
  // Lets aac128.m3u8 through at 128000, yet the variant with no codecs wins with 256000: unknown
  // codecs are not ranked below known ones.
  const auto onlyAac = [](std::string_view codec) { return codec == "mp4a.40.2"; };
  const struct {
    const char* name;
    std::string variants;
    // Asked about the codecs of a variant; one refusal rules the variant out, so mp4a.40.2 with
    // ac-3 loses to a lower bandwidth with mp4a.40.2 alone. In kMaster this drops surround.m3u8 at
    // 2000000 for its ec-3 and leaves video.m3u8 at 1500000 as the highest.
    std::function<bool(std::string_view)> decodable;
    const char* chosen;  // null: none
  } cases[] = {
      {"what the engine decodes", kMaster, hlsCodecDecodable, "video.m3u8"},
      {"codecs not given pass", kMaster, onlyAac, "http://cdn.example/unknown.m3u8"},
      {"only variants without codecs pass", kMaster, rejectAll, "http://cdn.example/unknown.m3u8"},
      {"an undecodable codec beside a decodable one",
       "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"mp4a.40.2,ac-3\"\na\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2\"\nb\n",
       hlsCodecDecodable, "b"},
      {"the first of equals",
       "#EXT-X-STREAM-INF:BANDWIDTH=5\na\n#EXT-X-STREAM-INF:BANDWIDTH=5\nb\n#EXT-X-STREAM-INF:BANDWIDTH=4\nc\n",
       hlsCodecDecodable, "a"},
      {"none decodable",
       "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"ec-3\"\na\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.42\"\nb\n",
       hlsCodecDecodable, nullptr},
      {"no variants", "#EXT-X-STREAM-INF:BANDWIDTH=x\na\n", hlsCodecDecodable, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HlsMasterPlaylist read = master(c.variants);
    const HlsVariant* chosen = chooseVariant(read, c.decodable);
    if (c.chosen == nullptr) {
      // No variant is returned as a last resort when each of them has a codec that cannot be
      // decoded.
      EXPECT_EQ(chosen, nullptr);
    } else {
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->uri, c.chosen);
    }
  }
}

TEST(HlsMasterPlaylist, FindsTheAudioRenditionOfAVariantsGroup) {
  // Appended after the renditions, so it is the last variant read, and variants.back() finds it
  // even below the five of kMaster.
  const std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"g\"\nv.m3u8\n";
  const struct {
    const char* name;
    std::string renditions;
    // The choice looks at audio renditions of the variant's group that have a URI: a default one
    // first, else the first listed. A default without a URI is passed over.
    const char* uri;  // null: none
  } cases[] = {
      {"no rendition of its group", kMaster, nullptr},
      {"the default one with a URI",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"a\",URI=\"a\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"b\",DEFAULT=YES,URI=\"b\"\n",
       "b"},
      {"the first with a URI when the default has none",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"a\",DEFAULT=YES\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"b\",URI=\"b\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"c\",URI=\"c\"\n",
       "b"},
      {"none with a URI",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"a\",DEFAULT=YES\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"b\"\n",
       nullptr},
      {"only other groups and types",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"a\",DEFAULT=YES,URI=\"a\"\n"
       "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"g\",NAME=\"b\",DEFAULT=YES,URI=\"b\"\n"
       "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"g\",NAME=\"c\",URI=\"c\"\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HlsMasterPlaylist read = master(c.renditions + variant);
    const HlsRendition* rendition = audioRendition(read, read.variants.back());
    if (c.uri == nullptr) {
      EXPECT_EQ(rendition, nullptr);
    } else {
      ASSERT_NE(rendition, nullptr);
      EXPECT_EQ(rendition->uri, c.uri);
    }
  }
  // A variant without an AUDIO group carries its own audio, even beside a group named "".
  const HlsMasterPlaylist ungrouped =
      master("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"\",NAME=\"a\",URI=\"a\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n");
  // The missing AUDIO reads as an empty group, which would match GROUP-ID="" by name; null shows
  // that no such match is made.
  EXPECT_EQ(audioRendition(ungrouped, ungrouped.variants[0]), nullptr);
  const HlsMasterPlaylist both = master(kMaster);
  // variants[1] is aac128.m3u8 with the group aac. The English rendition comes first there, so the
  // Russian one is found through its DEFAULT=YES.
  const HlsRendition* russian = audioRendition(both, both.variants[1]);
  ASSERT_NE(russian, nullptr);
  EXPECT_EQ(russian->uri, "ru/a.m3u8");
}

TEST(HlsCodecs, DecodableAreTheEnginesAudioCodecsAndTheVideoBesideThem) {
  // Video codecs count as decodable so that a variant with a picture beside its audio stays
  // eligible. They match by their first part, alone or followed by a dot: avc1 and avc1.4d401e
  // pass, avc1x.4d does not. For mp4a the whole name counts, so mp4a and mp4a.40.2x fail, while
  // MP4A.40.2 passes because case makes no difference there.
  const struct {
    const char* codec;
    bool decodable;
  } cases[] = {
      {"mp4a.40.2", true},        {"MP4A.40.2", true},        {"mp4a.40.5", true},      {"mp4a.40.29", true},
      {"mp4a.40.34", true},       {"mp4a.6b", true},          {"mp4a.6B", true},        {"mp4a.69", true},
      {"fLaC", true},             {"Opus", true},             {"avc1.4d401e", true},    {"avc1", true},
      {"hvc1.1.6.L93.B0", true},  {"hev1.2.4.L120.B0", true}, {"vp09.00.10.08", true},  {"av01.0.04M.08", true},
      {"ec-3", false},            {"ac-3", false},            {"mp4a.40.42", false},    {"mp4a.40.1", false},
      {"mp4a.a5", false},         {"mp4a", false},            {"mp4a.40.2x", false},    {"avc3.4d401e", false},
      {"avc1x.4d", false},        {"opus2", false},           {"stpp.ttml.im1t", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    EXPECT_EQ(hlsCodecDecodable(c.codec), c.decodable);
  }
}

}  // namespace
}  // namespace audioengine::net
