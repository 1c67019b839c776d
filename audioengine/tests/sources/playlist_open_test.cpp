// Playlists through the exported API: a station address or a file whose content is a playlist
// plays its first entry that opens, with that entry's tags, within the station open's bound, and a
// station found through a station's playlist reconnects through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "net/net_byte_source.h"
#include "loopback_station.h"
#include "system_restart.h"
#include "shared_device.h"
#include "output/silent_output.h"
#include "playback/sound.h"
#include "tag_records.h"

namespace {

using audioengine::net::testing::eventually;
using audioengine::net::testing::kPatience;
using audioengine::net::testing::LoopbackStation;
using audioengine::net::testing::StationClient;

// Runs the real stream opener end to end: tests serve answers from loopback stations or write
// files into the fixture's folder, open one by name through the exported calls, then check the
// result code, the requests made, the tags and the sound. No audio hardware is involved. The
// system plays into an output that the test thread drives with advance, and the left channel of
// what comes out collects in left_, where zero crossings and level tell which tone was heard. The
// hooks must be set before the system is created, and tests that change the net options restart
// the system before opening a sound.
constexpr int kRate = 44100;

// Reads the bytes unchanged, since binary mode avoids line ending translation. A file that can't
// be opened yields an empty string rather than an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, because an ofstream can't, so a nested name such as
// "sub/tone.wav" works. An existing file is replaced.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One second of 440 Hz (and, for a second station, of 660 Hz) at half scale, as MP3 for stations
// and WAV for files, made by Debian's sox and lame in a folder of the test's own.
class PlaylistOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("playlist-open-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(makeTone(440, mp3_, wav_)) << "sox and lame make the tones";
    std::string unused;
    // Only the MP3 of the 660 Hz tone is kept, because that tone is only ever served by a station.
    ASSERT_TRUE(makeTone(660, otherMp3_, unused));

    audioengine::hooks::setStreamOpener({});  // the real one: files, stations and playlists
    // Frames arrive interleaved, left then right, so frame i has its left sample at 2 * i. The
    // lock is taken in here, so a caller must not hold capturedMutex_ while it advances the
    // output.
    output_ = audioengine::testing::manualStereoOutput(kRate, [this](const float* frames, std::size_t count) {
      std::lock_guard<std::mutex> lock(capturedMutex_);
      for (std::size_t i = 0; i < count; ++i) left_.push_back(frames[2 * i]);
    });
    // The system opens and closes devices as sound comes and goes: each one is this output.
    audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output_, devices_));
    ASSERT_EQ(FMOD_System_Create(&system_), FMODEX_OK);
    ASSERT_EQ(FMOD_System_Init(system_, 2, 0, nullptr), FMODEX_OK);
  }

  // GoogleTest runs this even when SetUp stopped at a failed assertion, so system_ may still be 0.
  // The system goes first, while the output its devices use still exists; then the hooks are
  // cleared, because the output factory was built from members that die with this fixture and the
  // next test must not inherit it. A test may leave its sound open, and the release has to succeed
  // all the same.
  void TearDown() override {
    if (system_) {
      EXPECT_EQ(FMOD_System_Release(system_), FMODEX_OK);
    }
    audioengine::hooks::setStreamOpener({});
    audioengine::hooks::setOutputFactory({});
    audioengine::hooks::setNetOptions({});
    std::filesystem::remove_all(folder_);
  }

  // Makes the tone through two scratch files, reads both into memory and deletes them, so the next
  // call can reuse the names and the folder holds only what a test writes. Returns false, leaving
  // the strings untouched, when either tool fails.
  bool makeTone(int hz, std::string& mp3Bytes, std::string& wavBytes) const {
    const std::string wav = (folder_ / "tone.wav").string();
    const std::string mp3 = (folder_ / "tone.mp3").string();
    // The && keeps lame from running on a file sox failed to make, and passes either failure on as
    // the exit status. The parentheses added below make the redirection cover both commands.
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine " + std::to_string(hz) +
                             " vol 0.5 && lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) return false;
    mp3Bytes = readFile(mp3);
    wavBytes = readFile(wav);
    std::filesystem::remove(mp3);
    std::filesystem::remove(wav);
    return true;
  }

  // Reconnects come at once; they give up after reconnectFor.
  void reconnectQuickly(std::chrono::milliseconds reconnectFor) {
    audioengine::NetOptions options;
    options.reconnectWaits = {std::chrono::milliseconds(1)};
    options.reconnectJitter = 0;
    options.reconnectFor = reconnectFor;
    restartSystemWith(options);
  }

  void restartSystemWith(const audioengine::NetOptions& options) {
    audioengine::testing::restartSystemWith(system_, options);
  }

  // Writes a file under the fixture's folder and returns its full path, ready for open. Relative
  // entries in a playlist written this way are looked up beside it, so tests put their tones below
  // the same folder.
  std::string file(const std::string& name, const std::string& bytes) const {
    writeFile(folder_ / name, bytes);
    return (folder_ / name).string();
  }

  // A station's answer: its name in the headers, then the tone.
  std::string tone(const std::string& name) const { return stationAnswer(name, mp3_); }
  std::string otherTone(const std::string& name) const { return stationAnswer(name, otherMp3_); }
  // Builds the headers, the blank line that ends them, and the audio. No length is given, so the
  // end of the connection is what ends the tone, and a reconnect can follow it.
  static std::string stationAnswer(const std::string& name, const std::string& mp3) {
    return "ICY 200 OK\r\nicy-name:" + name + "\r\ncontent-type:audio/mpeg\r\nicy-br:128\r\n\r\n" + mp3;
  }

  // The Server header is there to be looked for: a playlist's own headers must not turn up among
  // the tags of the sound it leads to.
  static std::string document(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nServer: directory\r\n\r\n" + body;
  }

  // Fills the handle with a nonzero pattern first, so a test that expects 0 after a failed open
  // proves that the call wrote it.
  FmodexResult open(const std::string& name, FmodexHandle& sound) {
    sound = 0xA5A5A5A5u;
    return FMOD_System_CreateStream(system_, name.c_str(), 0, nullptr, &sound);
  }

  // An unknown handle gives an empty list, which the tests then see as absent tags.
  std::vector<audioengine::TagRecord> tags(FmodexHandle sound) {
    audioengine::Sound* found = audioengine::hooks::findSound(sound);
    return found ? audioengine::tagsOf(found->tags()) : std::vector<audioengine::TagRecord>{};
  }

  // Plays the sound for half a second and tells whether the tone was heard.
  bool playsTheTone(FmodexHandle sound) {
    FmodexHandle channel = 0;
    if (FMOD_System_PlaySound(system_, 0, sound, 0, &channel) != FMODEX_OK) return false;
    audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
    for (int block = 0; block < kRate / 2 / 1024; ++block) {
      if (!eventually([&] { return stream->bufferedFrames() >= 1024 || stream->decodingDone(); })) return false;
      output_->advance(1024);
    }
    std::lock_guard<std::mutex> lock(capturedMutex_);
    return isTone(0, left_.size(), 440);
  }

  // Runs the output, whatever the stream has buffered, until the last quarter second heard is the
  // tone at hz; false after the test's patience.
  bool comesToTheTone(double hz) {
    return eventually([&] {
      output_->advance(1024);
      std::lock_guard<std::mutex> lock(capturedMutex_);
      return left_.size() >= kRate / 4 && isTone(left_.size() - kRate / 4, left_.size(), hz);
    });
  }

  // Runs the output until the channel has ended; false after the test's patience.
  bool playsToTheEnd(FmodexHandle channel) {
    return eventually([&] {
      output_->advance(1024);
      return FMOD_Channel_SetPaused(channel, 0) != FMODEX_OK;
    });
  }

  // left_[from, to) is the tone at hz, at half scale. The caller holds capturedMutex_.
  bool isTone(std::size_t from, std::size_t to, double hz) const {
    int crossings = 0;
    double energy = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
      crossings += left_[i - 1] < 0 && left_[i] >= 0;
      energy += double{left_[i]} * left_[i];
    }
    const double seconds = static_cast<double>(to - from) / kRate;
    const double rms = std::sqrt(energy / static_cast<double>(to - from));
    return seconds > 0 && std::abs(crossings / seconds - hz) < 20 && std::abs(rms - 0.5 / std::sqrt(2.0)) < 0.05;
  }

  // Cuts the path out of each request line, in the order asked. In "GET /live HTTP/1.0" the first
  // space is at 3, so start is 4, the next space is at 9, and substr(4, 5) gives "/live".
  static std::vector<std::string> paths(const LoopbackStation& station) {
    std::vector<std::string> paths;
    for (const std::string& request : station.requests()) {
      const std::size_t start = request.find(' ') + 1;
      paths.push_back(request.substr(start, request.find(' ', start) - start));
    }
    return paths;
  }

  std::filesystem::path folder_;
  std::string mp3_;
  std::string otherMp3_;
  std::string wav_;
  FmodexHandle system_ = 0;
  std::unique_ptr<audioengine::SilentOutput> output_;
  audioengine::testing::DeviceCounts devices_;
  // Guards left_, which the output's callback appends to and the tone checks read.
  std::mutex capturedMutex_;
  std::vector<float> left_;
};

// Returns the first match. The placeholder keeps a missing tag distinct from one whose text is
// empty.
std::string tagText(const std::vector<audioengine::TagRecord>& tags, const std::string& name) {
  for (const auto& tag : tags) {
    if (tag.name == name) return tag.text;
  }
  return "<absent>";
}

// Needed beside tagText, which looks no further than the first match and so can't show that a
// second tag of the same name was left behind.
std::size_t countNamed(const std::vector<audioengine::TagRecord>& tags, const std::string& name) {
  std::size_t count = 0;
  for (const auto& tag : tags) count += tag.name == name;
  return count;
}

TEST_F(PlaylistOpenTest, PlsStationPlaysItsFirstLiveEntryWithThatEntrysTags) {
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    if (path == "/listen.pls") {
      // The station the 404 stands for, one whose audio is no audio, then the one that plays.
      client.send(document("audio/x-scpls", "[playlist]\r\nNumberOfEntries=3\r\nFile1=/gone\r\nTitle1=Gone\r\n"
                                            "File2=/noise\r\nFile3=/live\r\nTitle3=Live\r\nVersion=2\r\n"));
    } else if (path == "/noise") {
      // This entry connects and announces MP3, but 20000 zero bytes hold no frame to decode. It
      // shows that an entry must decode, not merely answer, and its icy-name would show up in the
      // tag count if it were kept.
      client.send("ICY 200 OK\r\nicy-name:Noise\r\ncontent-type:audio/mpeg\r\n\r\n" + std::string(20000, '\0'));
    } else if (path == "/live") {
      client.send(tone("Live"));
    } else {
      client.send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/listen.pls"), sound), FMODEX_OK);
  // Entries are tried in list order, each asked for once, and the paths are resolved against the
  // playlist's own address.
  EXPECT_EQ(paths(station), (std::vector<std::string>{"/listen.pls", "/gone", "/noise", "/live"}));
  const auto found = tags(sound);
  EXPECT_EQ(tagText(found, "icy-name"), "Live");
  EXPECT_EQ(countNamed(found, "icy-name"), 1u) << "the dead entries' headers are gone";
  EXPECT_EQ(tagText(found, "Server"), "<absent>") << "so are the playlist server's";
  EXPECT_EQ(tagText(found, "content-type"), "audio/mpeg");
  EXPECT_TRUE(playsTheTone(sound));
}

// Neither the address nor the text/plain type says playlist, so the content has to. The blank line
// and the # lines are skipped, and "live" resolves against /dir/radio to /dir/live.
TEST_F(PlaylistOpenTest, SniffedM3uStationWithCommentsPlaysItsRelativeEntry) {
  LoopbackStation station([&](StationClient& client) {
    if (client.path() == "/dir/radio") {
      client.send(document("text/plain", "#EXTM3U\r\n#EXTINF:-1,Radio\r\n\r\n# the mirror\r\nlive\r\n"));
    } else if (client.path() == "/dir/live") {
      client.send(tone("Mirror"));
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/dir/radio"), sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "icy-name"), "Mirror");
  EXPECT_TRUE(playsTheTone(sound));
}

TEST_F(PlaylistOpenTest, APlaylistOnAConnectionTheServerKeepsOpenEndsAtItsLength) {
  LoopbackStation station([&](StationClient& client) {
    if (client.path() == "/kept.m3u") {
      // The list is 6 bytes long and the connection then stays open, so a reader that waited for
      // the close would use up the open's time instead of going on to /live.
      const std::string list = "/live\n";
      client.send("HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: " +
                  std::to_string(list.size()) + "\r\n\r\n" + list);
      client.stayQuiet();
    } else if (client.path() == "/live") {
      client.send(tone("Kept"));
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/kept.m3u"), sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "icy-name"), "Kept");
  EXPECT_TRUE(playsTheTone(sound));
}

// The header claims a playlist but the body is MP3. The content decides, and the bytes already
// read to find that out must still reach the decoder.
TEST_F(PlaylistOpenTest, StreamSentAsAPlaylistStillPlays) {
  LoopbackStation station([&](StationClient& client) {
    client.send("ICY 200 OK\r\nicy-name:Mislabelled\r\ncontent-type:audio/x-mpegurl\r\nicy-br:128\r\n\r\n" + mp3_);
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/"), sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "icy-name"), "Mislabelled");
  EXPECT_TRUE(playsTheTone(sound));
}

TEST_F(PlaylistOpenTest, LocalM3uWithCommentsPlaysItsFirstExistingEntryAsIfOpenedDirectly) {
  file("sub/tone.wav", wav_);
  // missing.wav comes first so that the open has to pass over a file that doesn't exist. The title
  // expected below is the file name without its extension, not the one in the #EXTINF line.
  const std::string list = file("list.m3u", "#EXTM3U\n# kept for later\n#EXTINF:1,Not this title\nmissing.wav\n"
                                            "sub/tone.wav\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(list, sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "TITLE"), "tone") << "the entry's name stands in for its title";
  EXPECT_TRUE(playsTheTone(sound));
}

TEST_F(PlaylistOpenTest, LocalPlaylistNamesItsFileByUrl) {
  file("with space/tone.wav", wav_);
  const std::string list = file("saved.m3u", "#EXTM3U\nfile://" + folder_.string() + "/with%20space/tone.wav\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(list, sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "TITLE"), "tone");
  EXPECT_TRUE(playsTheTone(sound));
}

TEST_F(PlaylistOpenTest, LocalPlaylistLeadsToAStation) {
  LoopbackStation station([&](StationClient& client) { client.send(tone("From a file")); });
  const std::string list = file("radio.pls", "[playlist]\nFile1=" + station.url("/") + "\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(list, sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "icy-name"), "From a file");
  EXPECT_TRUE(playsTheTone(sound));
}

// From /outer.pls the open reads two playlists and reaches the audio. From /outermost.pls the same
// chain is one level deeper: /inner.m3u is still fetched, but what it names is not followed, so
// /live is missing from the second set of requests.
TEST_F(PlaylistOpenTest, OnePlaylistInsideAnotherIsFollowedTwoAreNot) {
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    if (path == "/outer.pls") client.send(document("audio/x-scpls", "[playlist]\nFile1=/inner.m3u\n"));
    if (path == "/outermost.pls") client.send(document("audio/x-scpls", "[playlist]\nFile1=/outer.pls\n"));
    if (path == "/inner.m3u") client.send(document("audio/x-mpegurl", "/live\n"));
    if (path == "/live") client.send(tone("Nested"));
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/outer.pls"), sound), FMODEX_OK);
  EXPECT_EQ(tagText(tags(sound), "icy-name"), "Nested");
  EXPECT_EQ(paths(station), (std::vector<std::string>{"/outer.pls", "/inner.m3u", "/live"}));
  // Released here because the next open overwrites the handle.
  ASSERT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);

  EXPECT_EQ(open(station.url("/outermost.pls"), sound), FMODEX_ERR_UNSUPPORTED_FORMAT);
  EXPECT_EQ(sound, 0u);
  // The station keeps every request since it started, so the three from the first open are
  // skipped.
  const std::vector<std::string> asked = paths(station);
  EXPECT_EQ(std::vector<std::string>(asked.begin() + 3, asked.end()),
            (std::vector<std::string>{"/outermost.pls", "/outer.pls", "/inner.m3u"}));
}

TEST_F(PlaylistOpenTest, PlaylistsThatLeadNowhereFailCleanly) {
  // Declared before the station, so it outlives the handler that sets it.
  std::atomic<bool> endlessListLeft{false};
  LoopbackStation station([&](StationClient& client) {
    const std::string path = client.path();
    if (path == "/dead.pls") {
      // Four entries that fail in different ways: a 404, a scheme other than HTTP, a web page and
      // a local path. The open as a whole is expected to report a network error, although /page
      // did answer.
      client.send(document("audio/x-scpls", "[playlist]\nFile1=/gone\nFile2=mms://old.example/\nFile3=/page\n"
                                            "File4=C:\\Windows\\win.ini\n"));
    } else if (path == "/empty.pls") {
      client.send(document("audio/x-scpls", "[playlist]\nNumberOfEntries=0\n"));
    } else if (path == "/hls.m3u8") {
      client.send(document("application/vnd.apple.mpegurl",
                           "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/segment1.ts\n"));
    } else if (path == "/binary.pls") {
      std::string junk;
      // 7 is odd, so i * 7 runs through all 256 byte values before repeating, and the 4096 bytes
      // hold each value 16 times.
      for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i * 7);
      client.send(document("audio/x-scpls", junk));
    } else if (path == "/endless.m3u") {
      // A "playlist" that never ends: the open stops reading it and hangs up.
      if (!client.send(document("audio/x-mpegurl", "#EXTM3U\n"))) return;
      // send returns false once the client has hung up, which is the only way out of this loop.
      while (client.send("#EXTINF:-1,More\nhttp://127.0.0.1:1/\n")) {
      }
      endlessListLeft = true;
    } else if (path == "/page") {
      client.send(document("text/html", "<html><body>Moved</body></html>"));
    } else {
      client.send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  // At least 4 MiB of well formed entries, so the size is what sets this list apart. Each names
  // /live on the station, so trying even one would show among the requests checked at the end.
  std::string huge = "#EXTM3U\n";
  while (huge.size() < 4 * 1024 * 1024) huge += "#EXTINF:-1,filler\n" + station.url("/live") + "\n";
  std::string binary(8192, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 13 + 1);
  const struct {
    std::string name;
    FmodexResult result;
  } cases[] = {
      {station.url("/dead.pls"), FMODEX_ERR_NETWORK},
      {station.url("/empty.pls"), FMODEX_ERR_UNSUPPORTED_FORMAT},
      {station.url("/hls.m3u8"), FMODEX_ERR_UNSUPPORTED_FORMAT},  // its one segment is gone
      {station.url("/binary.pls"), FMODEX_ERR_UNSUPPORTED_FORMAT},
      {station.url("/endless.m3u"), FMODEX_ERR_UNSUPPORTED_FORMAT},
      {file("dead.m3u", "missing.mp3\r\nalso-missing.ogg\r\n"), FMODEX_ERR_FILE_NOT_FOUND},
      {file("huge.m3u", huge), FMODEX_ERR_UNSUPPORTED_FORMAT},
      {file("binary.m3u", binary), FMODEX_ERR_UNSUPPORTED_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FmodexHandle sound = 0;
    EXPECT_EQ(open(c.name, sound), c.result);
    EXPECT_EQ(sound, 0u);
  }
  // The handler notices the hang-up only at a later send, possibly after the open has returned, so
  // the flag is waited for.
  EXPECT_TRUE(eventually([&] { return endlessListLeft.load(); }));
  for (const std::string& path : paths(station)) {
    EXPECT_NE(path, "/live") << "nothing of the huge list is tried";
  }
}

// The silent station accepts the request and never answers, so the open waits there until its time
// is up. A bound counted afresh for each entry would let the live one be reached and the open
// succeed. The directory is declared last because its handler uses the addresses of the other two.
TEST_F(PlaylistOpenTest, EntriesShareTheStationOpensBound) {
  LoopbackStation silent([](StationClient& client) { client.stayQuiet(); });
  LoopbackStation live([&](StationClient& client) { client.send(tone("Too late")); });
  LoopbackStation directory([&](StationClient& client) {
    client.send(document("audio/x-scpls", "[playlist]\nFile1=" + silent.url("/") + "\nFile2=" + live.url("/") + "\n"));
  });
  FmodexHandle sound = 0;
  EXPECT_EQ(open(directory.url("/radio.pls"), sound), FMODEX_ERR_NETWORK);
  EXPECT_EQ(sound, 0u);
  EXPECT_EQ(silent.requests().size(), 1u);
  EXPECT_TRUE(live.requests().empty()) << "the silent entry used up the bound; nothing was left for the next";
}

// A station found through a playlist comes back through it: the dropped entry's own address is
// not asked again, so only the playlist can lead the reconnect anywhere. The reconnect takes the
// open's rule: an entry that is gone, or that answers with something no decoder reads, is passed
// over for the next, not dialled again and again until the reconnect gives up.
TEST_F(PlaylistOpenTest, ADroppedStationComesBackFromTheFirstEntryItsPlaylistNowNamesThatPlays) {
  reconnectQuickly(std::chrono::seconds(20));
  for (const std::string dead : {"/gone", "/noise"}) {
    SCOPED_TRACE(dead);
    // Both counters are new for each dead entry, so every round begins with the first listing and
    // a first entry that still answers.
    std::atomic<int> listings{0};
    std::atomic<int> firstEntryAnswers{0};
    LoopbackStation station([&](StationClient& client) {
      const std::string path = client.path();
      if (path == "/radio.pls") {
        client.send(listings++ == 0 ? document("audio/x-scpls", "[playlist]\nFile1=/first\n")
                                    : document("audio/x-scpls", "[playlist]\nFile1=" + dead + "\nFile2=/second\n"));
      } else if (path == "/first" && firstEntryAnswers++ == 0) {
        client.send(tone("First"));  // a second of it, then the connection drops
      } else if (path == "/noise") {
        client.send("ICY 200 OK\r\nicy-name:Noise\r\ncontent-type:audio/mpeg\r\n\r\n" + std::string(20000, '\0'));
      } else if (path == "/second") {
        // Staying quiet keeps the connection up after the tone. A second drop would start another
        // reconnect and add requests to the list.
        if (client.send(otherTone("Second"))) client.stayQuiet();
      } else {
        client.send("HTTP/1.0 404 Not Found\r\n\r\n");
      }
    });
    FmodexHandle sound = 0;
    ASSERT_EQ(open(station.url("/radio.pls"), sound), FMODEX_OK);
    const std::vector<audioengine::TagRecord> openedTags = tags(sound);
    EXPECT_EQ(tagText(openedTags, "icy-name"), "First");
    FmodexHandle channel = 0;
    ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
    // The samples of an earlier round are still in left_, but they end in 660 Hz, so this can only
    // pass on newly played sound. The wait for 660 then shows that the same channel carried on
    // across the reconnect.
    EXPECT_TRUE(comesToTheTone(440));
    EXPECT_TRUE(comesToTheTone(660)) << paths(station).size() << " requests";
    EXPECT_EQ(paths(station), (std::vector<std::string>{"/radio.pls", "/first", "/radio.pls", dead, "/second"}));
    EXPECT_EQ(tags(sound), openedTags) << "the new entry's headers are not the sound's";
    // Ends this sound before its station and counters go out of scope and before the next round
    // plays another.
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

TEST_F(PlaylistOpenTest, AStationWhosePlaylistIsGoneKeepsTryingItThenEnds) {
  reconnectQuickly(std::chrono::seconds(1));
  std::atomic<int> listings{0};
  LoopbackStation station([&](StationClient& client) {
    if (client.path() == "/radio.pls" && listings++ == 0) {
      client.send(document("audio/x-scpls", "[playlist]\nFile1=/live\n"));
    } else if (client.path() == "/live") {
      client.send(tone("Live"));  // it would play again, were it asked
    } else {
      client.send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/radio.pls"), sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  // Hearing the tone first proves the station was playing, so the end that follows comes from the
  // drop and not from a failed start.
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_TRUE(playsToTheEnd(channel));
  const std::vector<std::string> asked = paths(station);
  // Four requests are the first listing, /live and at least two retries. From index 2 on only the
  // playlist may appear: falling back to the remembered /live would have worked, and that is what
  // must not happen.
  ASSERT_GE(asked.size(), 4u) << "the playlist is asked for again and again";
  EXPECT_EQ(asked[1], "/live");
  for (std::size_t i = 2; i < asked.size(); ++i) EXPECT_EQ(asked[i], "/radio.pls") << i;
}

TEST_F(PlaylistOpenTest, ReleaseEndsAReconnectWaitingForThePlaylistAtOnce) {
  // Every wait of the reconnect lasts an hour unless it is cut short.
  audioengine::NetOptions options;
  // The time allowed for reconnecting is longer than the timeout, so neither limit can end the
  // wait within the test and only the release can.
  options.timeout = std::chrono::hours(1);
  options.reconnectWaits = {std::chrono::milliseconds(1)};
  options.reconnectFor = std::chrono::hours(2);
  restartSystemWith(options);
  std::atomic<int> listings{0};
  LoopbackStation station([&](StationClient& client) {
    if (client.path() == "/radio.pls") {
      const bool first = listings++ == 0;
      // The second time the playlist starts and then nothing more comes.
      if (client.send(document("audio/x-scpls", first ? "[playlist]\nFile1=/live\n" : "[playlist]\n")) && !first) {
        client.stayQuiet();
      }
    } else {
      client.send(tone("Live"));
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(station.url("/radio.pls"), sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  // Playing on uses up the one second of tone, and the reconnect then asks for the playlist. The
  // second listing being counted means that request has arrived.
  ASSERT_TRUE(eventually([&] {
    output_->advance(1024);
    return listings == 2;
  }));
  // Runs on another thread so that the test can limit its wait. The result is fetched only after
  // wait_for reports it ready, because get would block for as long as the release does.
  std::future<FmodexResult> released = std::async(std::launch::async, [&] { return FMOD_Sound_Release(sound); });
  ASSERT_EQ(released.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(released.get(), FMODEX_OK);
}

}  // namespace
