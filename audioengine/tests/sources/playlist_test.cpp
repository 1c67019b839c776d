// The playlist parser and where entries point, on texts as station directories hand them out and
// on texts that only look like playlists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sources/playlist.h"
#include "sources/playlist_entry.h"

namespace audioengine {
namespace {

using Outcome = Playlist::Outcome;
using Entries = std::vector<std::string>;

std::string manyM3uEntries(int count) {
  std::string text = "#EXTM3U\n";
  for (int i = 1; i <= count; ++i) text += "http://h/" + std::to_string(i) + "\n";
  return text;
}

// The entries expected from such a numbered list, both ends included: numbered(1, 10) holds ten,
// numbered(1, 1) a single one. The address must be spelled as in manyM3uEntries, because the
// parser's result is compared with it as text.
Entries numbered(int from, int to) {
  Entries entries;
  for (int i = from; i <= to; ++i) entries.push_back("http://h/" + std::to_string(i));
  return entries;
}

TEST(PlaylistParser, ReadsEntriesInPlayOrder) {
  const struct {
    const char* what;
    std::string text;
    std::string mediaType;
    Entries entries;
  } cases[] = {
      {"PLS in FileN order, other keys ignored, CRLF",
       "[playlist]\r\nNumberOfEntries=3\r\nFile2=http://b/\r\nTitle2=B\r\nfile1 = http://a/ \r\nLength1=-1\r\n"
       "File3=http://c/\r\nVersion=2\r\n",
       "", {"http://a/", "http://b/", "http://c/"}},
      {"PLS told by its media type alone", "File1=http://a/\nFileX=http://x/\nFile=http://y/\n", "audio/x-scpls",
       {"http://a/"}},
      {"PLS with a byte order mark and blank lines first", "\xef\xbb\xbf\n\n[Playlist]\nFile1=a.mp3\n", "",
       {"a.mp3"}},
      {"extended M3U: comments and blank lines skipped",
       "#EXTM3U\n#EXTINF:-1,Station \xc0\n\n  http://a/  \n# a comment\r\nsub/b.ogg\r\n", "",
       {"http://a/", "sub/b.ogg"}},
      {"M3U without a header, old Mac line ends", "http://a/\rhttp://b/\r", "", {"http://a/", "http://b/"}},
      {"M3U8 with UTF-8 names", "#EXTM3U\n\xd0\x97\xd0\xb2\xd0\xbe\xd0\xbd.mp3\n", "audio/mpegurl",
       {"\xd0\x97\xd0\xb2\xd0\xbe\xd0\xbd.mp3"}},
      {"at most ten entries", manyM3uEntries(25), "", numbered(1, 10)},
      {"an overlong entry passed over",
       "#EXTM3U\nhttp://h/" + std::string(kMaxPlaylistEntryBytes, 'x') + "\nhttp://h/1\n", "", numbered(1, 1)},
      {"PLS without files", "[playlist]\nNumberOfEntries=0\n", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Playlist playlist = parsePlaylist(c.text, c.mediaType);
    EXPECT_EQ(playlist.outcome, Outcome::Entries);
    EXPECT_EQ(playlist.entries, c.entries);
  }
}

// #EXTINF doesn't tell HLS from a station list, as both use it; the #EXT-X- tags do, in either
// letter case and even after the first entry.
TEST(PlaylistParser, RefusesWhatIsNoRadioPlaylist) {
  // Blocks of 34 bytes are added until the limit is passed, so the text ends 1 to 34 bytes above
  // it and tests the bound closely.
  std::string huge = "#EXTM3U\n";
  while (huge.size() <= kMaxPlaylistBytes) huge += "#EXTINF:-1,filler\nhttp://h/stream\n";
  const struct {
    const char* what;
    // The binary case gives its length, 20, because the text holds a zero byte at which a plain
    // literal would be cut to its 17 readable bytes.
    std::string text;
    Outcome outcome;
  } cases[] = {
      {"HLS media playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.ts\n", Outcome::Hls},
      {"HLS tags after entries", "#EXTM3U\nhttp://h/a.ts\n#ext-x-endlist\n", Outcome::Hls},
      {"HLS master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", Outcome::Hls},
      {"binary", std::string("#EXTM3U\nhttp://h/\0\x01\x02", 20), Outcome::NotAPlaylist},
      {"larger than any radio playlist", huge, Outcome::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The media type claims M3U in each case, so the refusal has to come from the text itself.
    const Playlist playlist = parsePlaylist(c.text, "audio/x-mpegurl");
    EXPECT_EQ(playlist.outcome, c.outcome);
    EXPECT_TRUE(playlist.entries.empty());
  }
}

TEST(PlaylistParser, TellsUtf8TextFromTextInTheSystemCodePage) {
  const struct {
    const char* what;
    std::string text;
    // True needs evidence, a byte order mark or valid UTF-8 beyond ASCII. Plain ASCII gives false
    // although it is valid UTF-8. In the 1251 case, C7 would open a two-byte sequence, but E2
    // can't continue one.
    bool utf8;
  } cases[] = {
      {"byte order mark", "\xef\xbb\xbf#EXTM3U\nmusic/tone.mp3\n", true},
      {"Cyrillic in UTF-8", "#EXTM3U\n\xd0\x97\xd0\xb2\xd0\xbe\xd0\xbd.mp3\n", true},
      {"Cyrillic in 1251", "#EXTM3U\n\xc7\xe2\xee\xed.mp3\n", false},
      {"ASCII alone", "[playlist]\nFile1=music/tone.mp3\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parsePlaylist(c.text, "").utf8, c.utf8);
  }
}

// The bytes outweigh the media type when they are binary: an ID3 head sent as audio/x-mpegurl is
// no playlist. An empty head leaves the media type to decide, and with neither the answer is no. A
// comment alone isn't enough without a type, but a comment followed by an address is.
TEST(PlaylistSniffer, TellsPlaylistsFromTheirFirstBytesOrMediaType) {
  const struct {
    std::string head;
    std::string mediaType;
    bool playlist;
  } cases[] = {
      {"[playlist]\nFile1=http://a/\n", "", true},
      {"\r\n[PLAYLIST]", "", true},
      {"#EXTM3U\n", "", true},
      {"\xef\xbb\xbf#EXTM3U\n", "", true},
      {"# my stations\nhttp://a:8000/stream\n", "", true},
      {"Music\\\xd2\xee\xed.mp3\n", "", true},
      {"C:\\Music\\x\n", "", true},
      {"/home/me/x\n", "", true},
      {"File1=x\n", "audio/x-scpls", true},
      {"", "application/pls+xml", true},
      {"", "audio/mpegurl", true},
      {"Notes\n", "audio/x-mpegurl", true},
      {std::string("\x01\x02\x03", 3), "audio/x-scpls", false},
      {"ID3\x04", "audio/x-mpegurl", false},
      {"<html><body>Not found</body></html>", "text/html", false},
      {"hello world\n", "text/plain", false},
      {"# a comment only\n", "", false},
      {"#!/bin/sh\necho done\n", "", false},
      {"version 1.2\n", "", false},
      {"a.b\"c.mp3\n", "", false},
      {std::string("ID3\x04\0\0\0\0\0\0", 10), "audio/mpeg", false},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "", false},
      {std::string("OggS\0\x02", 6), "application/ogg", false},
      {std::string("\xff\xfb\x90\x64\0\0", 6), "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head + " / " + c.mediaType);
    EXPECT_EQ(looksLikePlaylist(c.head, c.mediaType), c.playlist);
  }
}

// Relative entries resolve as URL references: live.mp3 replaces radio.pls?id=1 after the last
// slash, /live starts at the server's root, and //cdn.example/live takes over just the scheme. An
// empty name means the entry is refused, as for file and mms addresses.
TEST(PlaylistEntry, PointsFromTheRemotePlaylistToStationsOnly) {
  const std::string playlist = "http://dir.example:8000/lists/radio.pls?id=1";
  const struct {
    std::string entry;
    std::string name;
  } cases[] = {
      {"http://other.example/live", "http://other.example/live"},
      {"HTTP://other.example:8080/", "http://other.example:8080/"},
      {"live.mp3", "http://dir.example:8000/lists/live.mp3"},
      {"/live", "http://dir.example:8000/live"},
      {"//cdn.example/live", "http://cdn.example/live"},
      {"https://secure.example/live", "https://secure.example/live"},
      {"file:///etc/passwd", ""},
      {"mms://old.example/live", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(playlistEntryName(playlist, c.entry), c.name);
  }
  // Whatever a local path in a remote list becomes, it is an address on that server.
  for (const char* local : {"C:\\Windows\\win.ini", "\\\\server\\share\\x.mp3"}) {
    const std::string name = playlistEntryName(playlist, local);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The slash after the port keeps a longer port number from passing.
    EXPECT_TRUE(name.empty() || name.rfind("http://dir.example:8000/", 0) == 0) << name;
  }
}

// An entry with a root of its own replaces the playlist's folder, others are appended to it. The
// .. is kept as written, not folded away, and a playlist named without a folder leaves the entry
// unchanged.
TEST(PlaylistEntry, PointsFromALocalPlaylistToPathsFromItsFolderAndToUrls) {
  const struct {
    std::string playlist;
    std::string entry;
    std::string name;
  } cases[] = {
      {"C:\\Music\\list.m3u", "tone.mp3", "C:\\Music\\tone.mp3"},
      {"C:\\Music\\list.m3u", "sub\\tone.mp3", "C:\\Music\\sub\\tone.mp3"},
      {"C:\\Music\\list.m3u", "..\\tone.mp3", "C:\\Music\\..\\tone.mp3"},
      {"C:\\Music\\list.m3u", "D:\\Other\\tone.mp3", "D:\\Other\\tone.mp3"},
      {"C:\\Music\\list.m3u", "\\\\server\\share\\tone.mp3", "\\\\server\\share\\tone.mp3"},
      {"/home/me/list.m3u", "sub/tone.mp3", "/home/me/sub/tone.mp3"},
      {"/home/me/list.m3u", "/srv/tone.mp3", "/srv/tone.mp3"},
      {"list.m3u", "tone.mp3", "tone.mp3"},
      {"C:\\Music\\list.m3u", "http://radio.example/live", "http://radio.example/live"},
      {"C:\\Music\\list.m3u", "mms://radio.example/live", ""},
      {"C:\\Music\\list.m3u", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist + " + " + c.entry);
    EXPECT_EQ(playlistEntryName(c.playlist, c.entry), c.name);
  }
}

TEST(PlaylistEntry, FileUrlsNameTheirPathsInUtf8) {
  const struct {
    std::string entry;
    // No value means the entry isn't a file URL with a path, so it may be something else; an empty
    // string means it is one whose path can't be used, for a broken escape or an encoded zero
    // byte. Escapes decode to single bytes, so %D0%97 becomes the two UTF-8 bytes of one letter.
    // The host localhost is dropped, while another host stays as //server.
    std::optional<std::string> path;
  } cases[] = {
      {"file:///C:/My%20Music/a.mp3", "C:/My Music/a.mp3"},
      {"FILE:///home/me/%D0%97%D0%B2%D0%BE%D0%BD.ogg", "/home/me/\xd0\x97\xd0\xb2\xd0\xbe\xd0\xbd.ogg"},
      {"file://localhost/D:/x.flac", "D:/x.flac"},
      {"file://server/share/x.mp3", "//server/share/x.mp3"},
      {"file:///C:/bad%2", ""},
      {"file:///C:/bad%zz.mp3", ""},
      {"file:///C:/nul%00.mp3", ""},
      {"http://h/x.mp3", std::nullopt},
      {"C:\\Music\\a.mp3", std::nullopt},
      {"file:", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(pathOfFileUrl(c.entry), c.path);
  }
}

}  // namespace
}  // namespace audioengine
