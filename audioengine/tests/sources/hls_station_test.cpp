// HLS stations through the exported API, against a web server in the test process: segments of a
// tone made by FFmpeg at test time (MPEG-TS, fragmented MP4, and packed ADTS cut by the test), a
// master playlist's variants, a live window that moves on with each reload, a discontinuity into
// another rate, missing segments, AES-128, kept connections and Release during the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "loopback_web_server.h"
#include "net/hls_playlist.h"
#include "net/hls_stream.h"
#include "output/silent_output.h"
#include "playback/sound.h"
#include "shared_device.h"
#include "system_restart.h"
#include "test_authority.h"
#include "tls_front_door.h"
#include "net/tls_gnutls.h"
#include "tag_records.h"

namespace {

using audioengine::net::testing::eventually;
using audioengine::net::testing::kPatience;
using audioengine::net::testing::LoopbackWebServer;

constexpr int kRate = 44100;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One ADTS frame's length from its header; 0 where none starts.
std::size_t adtsFrameLength(const std::string& bytes, std::size_t at) {
  if (at + 7 > bytes.size()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0) return 0;
  return (std::size_t{byte(3)} & 0x03) << 11 | std::size_t{byte(4)} << 3 | byte(5) >> 5;
}

std::string syncsafe(std::size_t n) {
  return {static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F), static_cast<char>(n >> 7 & 0x7F),
          static_cast<char>(n & 0x7F)};
}

std::string bigEndian32(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 8 & 0xFF),
          static_cast<char>(n & 0xFF)};
}

std::string id3Frame(const std::string& id, const std::string& body) {
  return id + syncsafe(body.size()) + std::string(2, '\0') + body;
}

// An ID3v2.4 tag as HLS carries it: the segment's MPEG-TS timestamp in a PRIV frame, and the
// title and artist when given.
std::string timedTag(const std::string& title = "", const std::string& artist = "") {
  std::string frames = id3Frame("PRIV", "com.apple.streaming.transportStreamTimestamp" + std::string(9, '\0'));
  if (!title.empty()) frames += id3Frame("TIT2", "\x03" + title);
  if (!artist.empty()) frames += id3Frame("TPE1", "\x03" + artist);
  return "ID3\x04" + std::string(2, '\0') + syncsafe(frames.size()) + frames;
}

// A top-level emsg box (version 0) whose message is tag, as fragmented MP4 stations send titles.
std::string emsgBox(const std::string& tag) {
  const std::string body = std::string(4, '\0') + "https://aomedia.org/emsg/ID3" + '\0' + '\0' +
                           bigEndian32(90000) + std::string(12, '\0') + tag;
  return bigEndian32(8 + body.size()) + "emsg" + body;
}

class HlsStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("hls-station-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
    audioengine::hooks::setStreamOpener({});  // the real one
    audioengine::hooks::setNetOptions(quickly(std::chrono::seconds(5)));
    output_ = audioengine::testing::manualStereoOutput(kRate, [this](const float* frames, std::size_t count) {
      std::lock_guard<std::mutex> lock(capturedMutex_);
      for (std::size_t i = 0; i < count; ++i) {
        left_.push_back(frames[2 * i]);
        right_.push_back(frames[2 * i + 1]);
      }
    });
    audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output_, devices_));
    ASSERT_EQ(FMOD_System_Create(&system_), FMODEX_OK);
    ASSERT_EQ(FMOD_System_Init(system_, 2, 0, nullptr), FMODEX_OK);
  }

  void TearDown() override {
    if (system_) EXPECT_EQ(FMOD_System_Release(system_), FMODEX_OK);
    audioengine::hooks::setStreamOpener({});
    audioengine::hooks::setOutputFactory({});
    audioengine::hooks::setNetOptions({});
    std::filesystem::remove_all(folder_);
  }

  // A failed fetch is tried again at once, for reconnectFor.
  static audioengine::NetOptions quickly(std::chrono::milliseconds reconnectFor) {
    audioengine::NetOptions options;
    options.reconnectWaits = {std::chrono::milliseconds(20)};
    options.reconnectJitter = 0;
    options.reconnectFor = reconnectFor;
    return options;
  }

  // FFmpeg's HLS of seconds of a tone at hz into folder_/name: its segment files and playlist
  // (index.m3u8). extra: more of FFmpeg's options. False when FFmpeg failed.
  bool makeHls(const std::string& name, int hz, int seconds, const std::string& extra, int rate = kRate,
               int channels = 2) {
    const std::filesystem::path dir = folder_ / name;
    std::filesystem::create_directories(dir);
    const std::string command = "cd " + dir.string() + " && ffmpeg -v error -y -f lavfi -i 'sine=f=" +
                                std::to_string(hz) + ":r=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
                                "' -af volume=4 -ac " + std::to_string(channels) +
                                " -c:a aac -b:a 128k -f hls -hls_time 1 -hls_playlist_type vod " + extra +
                                " index.m3u8";
    return std::system(command.c_str()) == 0;
  }

  // Every file of folder_/name on the server under /name/.
  void serve(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / name)) {
      const std::string file = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      const std::string type = ext == ".m3u8" ? "application/vnd.apple.mpegurl"
                               : ext == ".ts" ? "video/mp2t"
                               : ext == ".aac" ? "audio/aac"
                                               : "video/mp4";
      server_.put("/" + name + "/" + file, type, readFile(entry.path()));
    }
  }

  // A finished playlist of packed ADTS segments (about a second each, each behind its timed tag,
  // with the title titleOf gives for its number), cut from FFmpeg's ADTS of the tone, under /name/.
  bool servePackedAudio(const std::string& name, int hz, int seconds,
                        const std::function<std::string(int segment)>& titleOf = {}) {
    const std::filesystem::path adts = folder_ / (name + ".aac");
    const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=f=" + std::to_string(hz) + ":r=44100:d=" +
                                std::to_string(seconds) + "' -af volume=4 -ac 2 -c:a aac -b:a 128k -f adts " +
                                adts.string();
    if (std::system(command.c_str()) != 0) return false;
    const std::string frames = readFile(adts);
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    int segment = 0;
    for (std::size_t at = 0; at < frames.size(); ++segment) {
      std::size_t end = at;
      for (int frame = 0; frame < 43 && adtsFrameLength(frames, end) != 0; ++frame) end += adtsFrameLength(frames, end);
      if (end == at) return false;
      const std::string file = "a" + std::to_string(segment) + ".aac";
      const std::string title = titleOf ? titleOf(segment) : std::string();
      server_.put("/" + name + "/" + file, "audio/aac",
                  timedTag(title, title.empty() ? "" : "Band") + frames.substr(at, end - at));
      playlist += "#EXTINF:1.0,\n" + file + "\n";
      at = end;
    }
    server_.put("/" + name + "/index.m3u8", "application/vnd.apple.mpegurl", playlist + "#EXT-X-ENDLIST\n");
    return true;
  }

  FmodexResult open(const std::string& url, FmodexHandle& sound) {
    sound = 0xA5A5A5A5u;
    return FMOD_System_CreateStream(system_, url.c_str(), 0, nullptr, &sound);
  }

  FmodexHandle play(FmodexHandle sound) {
    FmodexHandle channel = 0;
    EXPECT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
    return channel;
  }

  // Runs the output until the last quarter second heard is the tone at hz; false after the test's
  // patience.
  bool comesToTheTone(double hz) {
    return eventually([&] {
      output_->advance(1024);
      std::lock_guard<std::mutex> lock(capturedMutex_);
      return left_.size() >= kRate / 4 && isTone(left_, left_.size() - kRate / 4, hz) &&
             isTone(right_, right_.size() - kRate / 4, hz);
    });
  }

  // Runs the output until the channel has ended; false after the test's patience.
  bool playsToTheEnd(FmodexHandle channel) {
    return eventually([&] {
      output_->advance(1024);
      return FMOD_Channel_SetPaused(channel, 0) != FMODEX_OK;
    });
  }

  // A quarter of a second from `from` on is the tone at hz, well above silence. The caller holds
  // capturedMutex_.
  static bool isTone(const std::vector<float>& samples, std::size_t from, double hz) {
    const std::size_t to = from + kRate / 4;
    if (to > samples.size()) return false;
    int crossings = 0;
    double energy = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
      crossings += samples[i - 1] < 0 && samples[i] >= 0;
      energy += double{samples[i]} * samples[i];
    }
    const double rms = std::sqrt(energy / static_cast<double>(to - from));
    return std::abs(crossings * 4 - hz) < 20 && rms > 0.1;
  }

  // Seconds of the tone at hz heard since left_ held from samples, in whole quarter seconds.
  double toneSecondsSince(std::size_t from, double hz) {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    int quarters = 0;
    for (std::size_t at = from; at + kRate / 4 <= left_.size(); at += kRate / 4) quarters += isTone(left_, at, hz);
    return quarters / 4.0;
  }

  std::size_t heardSoFar() {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    return left_.size();
  }

  std::string tagText(FmodexHandle sound, const std::string& name) {
    audioengine::Sound* found = audioengine::hooks::findSound(sound);
    return found ? audioengine::tagText(found->tags(), name) : "<no sound>";
  }

  std::size_t requestsOf(const std::string& path) const {
    std::size_t count = 0;
    for (const std::string& asked : server_.paths()) count += asked == path;
    return count;
  }

  std::filesystem::path folder_;
  LoopbackWebServer server_;
  FmodexHandle system_ = 0;
  std::unique_ptr<audioengine::SilentOutput> output_;
  audioengine::testing::DeviceCounts devices_;
  std::mutex capturedMutex_;
  std::vector<float> left_;
  std::vector<float> right_;
};

TEST_F(HlsStationTest, EachKindOfSegmentPlaysToTheEndOfAFinishedPlaylist) {
  ASSERT_TRUE(makeHls("ts", 440, 4, "-hls_segment_filename s%d.ts"));
  ASSERT_TRUE(makeHls("fmp4", 440, 4, "-hls_segment_type fmp4 -hls_segment_filename s%d.m4s"));
  serve("ts");
  serve("fmp4");
  ASSERT_TRUE(servePackedAudio("packed", 440, 4));
  for (const std::string kind : {"ts", "fmp4", "packed"}) {
    SCOPED_TRACE(kind);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url("/" + kind + "/index.m3u8"), sound), FMODEX_OK);
    const FmodexHandle channel = play(sound);
    EXPECT_TRUE(comesToTheTone(440));
    EXPECT_TRUE(playsToTheEnd(channel)) << "the finished playlist ends the channel";
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

TEST_F(HlsStationTest, AMasterPlaysTheRichestVariantOfAudioItDecodes) {
  ASSERT_TRUE(makeHls("low", 660, 3, "-b:a 64k -hls_segment_filename s%d.ts"));
  ASSERT_TRUE(makeHls("high", 440, 3, "-hls_segment_filename s%d.ts"));
  serve("low");
  serve("high");
  server_.put("/master.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=640000,CODECS=\"ec-3\"\nsurround/index.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\"\nvideo/index.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nlow/index.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh/index.m3u8\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/master.m3u8"), sound), FMODEX_OK);
  play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_EQ(requestsOf("/high/index.m3u8"), 1u);
  for (const char* passedOver : {"/surround/index.m3u8", "/video/index.m3u8", "/low/index.m3u8"}) {
    EXPECT_EQ(requestsOf(passedOver), 0u) << passedOver;
  }
}

// Each reload brings one more segment and drops the oldest, as a live station's window moves on.
TEST_F(HlsStationTest, ALiveWindowPlaysFromNearItsEdgeAcrossReloads) {
  ASSERT_TRUE(makeHls("live", 440, 12, "-hls_segment_filename s%d.ts"));
  serve("live");
  std::mutex windowMutex;
  int first = 0;
  server_.generate("/live/window.m3u8", "application/vnd.apple.mpegurl", [&] {
    std::lock_guard<std::mutex> lock(windowMutex);
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                           std::to_string(first) + "\n";
    for (int segment = first; segment < first + 4; ++segment) {
      playlist += "#EXTINF:1.0,\ns" + std::to_string(segment) + ".ts\n";
    }
    first = std::min(first + 1, 8);
    return playlist;
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/live/window.m3u8"), sound), FMODEX_OK);
  play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  ASSERT_TRUE(eventually([&] {
    output_->advance(1024);
    return requestsOf("/live/s7.ts") == 1;
  })) << "the reloads brought the window's new segments";
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_GE(requestsOf("/live/window.m3u8"), 5u);
  EXPECT_EQ(requestsOf("/live/s0.ts"), 0u) << "three target durations from the edge of the first window";
  for (int segment = 1; segment <= 7; ++segment) {
    EXPECT_EQ(requestsOf("/live/s" + std::to_string(segment) + ".ts"), 1u) << segment;
  }
}

TEST_F(HlsStationTest, ADiscontinuityStartsANewDecoderInItsOwnRateAndChannels) {
  ASSERT_TRUE(makeHls("first", 440, 3, "-hls_segment_filename a%d.ts"));
  ASSERT_TRUE(makeHls("first", 660, 3, "-hls_segment_filename b%d.ts", 22050, 1));
  serve("first");
  server_.put("/joined.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
              "#EXTINF:1.0,\nfirst/a0.ts\n#EXTINF:1.0,\nfirst/a1.ts\n#EXTINF:1.0,\nfirst/a2.ts\n"
              "#EXT-X-DISCONTINUITY\n"
              "#EXTINF:1.0,\nfirst/b0.ts\n#EXTINF:1.0,\nfirst/b1.ts\n#EXTINF:1.0,\nfirst/b2.ts\n#EXT-X-ENDLIST\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/joined.m3u8"), sound), FMODEX_OK);
  const FmodexHandle channel = play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_TRUE(comesToTheTone(660)) << "mono at 22050 Hz, on both channels at the output's rate";
  EXPECT_TRUE(playsToTheEnd(channel));
}

TEST_F(HlsStationTest, AMissingSegmentIsWaitedOutAsADropAndPlayingGoesOn) {
  ASSERT_TRUE(makeHls("gaps", 440, 5, "-hls_segment_filename s%d.ts"));
  serve("gaps");
  server_.failNext("/gaps/s2.ts", 404, 3);
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/gaps/index.m3u8"), sound), FMODEX_OK);
  const FmodexHandle channel = play(sound);
  EXPECT_TRUE(playsToTheEnd(channel));
  EXPECT_EQ(requestsOf("/gaps/s2.ts"), 4u);
  EXPECT_EQ(requestsOf("/gaps/s4.ts"), 1u);
  EXPECT_GE(toneSecondsSince(0, 440), 4.0) << "every segment played, the one that came late too";
}

// The first segments carry one title and the later ones another, in each carriage.
TEST_F(HlsStationTest, TitlesInTimedMetadataFollowTheSegments) {
  const auto titleOf = [](int segment) { return std::string(segment < 2 ? "First" : "Second"); };
  ASSERT_TRUE(servePackedAudio("packed", 440, 5, titleOf));
  ASSERT_TRUE(makeHls("fmp4", 440, 5, "-hls_segment_type fmp4 -hls_segment_filename s%d.m4s"));
  serve("fmp4");
  for (int segment = 0; segment < 5; ++segment) {
    const std::string path = "/fmp4/s" + std::to_string(segment) + ".m4s";
    server_.put(path, "video/iso.segment",
                emsgBox(timedTag(titleOf(segment), "Band")) + readFile(folder_ / "fmp4" / ("s" + std::to_string(segment) + ".m4s")));
  }
  for (const std::string kind : {"packed", "fmp4"}) {
    SCOPED_TRACE(kind);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url("/" + kind + "/index.m3u8"), sound), FMODEX_OK);
    EXPECT_EQ(tagText(sound, "icy-name"), "127.0.0.1") << "the host stands in for the name no header gives";
    EXPECT_EQ(tagText(sound, "icy-genre"), "HLS");
    const std::string first = tagText(sound, "StreamTitle");
    EXPECT_TRUE(first == "Band - First" || first == "Band - Second") << first;
    play(sound);
    EXPECT_TRUE(eventually([&] {
      output_->advance(1024);
      return tagText(sound, "StreamTitle") == "Band - Second";
    }));
    EXPECT_TRUE(comesToTheTone(440)) << "the emsg boxes and tags are no audio";
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

TEST_F(HlsStationTest, AesSegmentsPlayWithTheirKeyAndFailCleanlyWithAnother) {
  const std::string key = "0123456789abcdef";
  std::filesystem::create_directories(folder_ / "aes");
  std::ofstream(folder_ / "aes" / "key.bin", std::ios::binary) << key;
  std::ofstream(folder_ / "key.info") << "key.bin\n" << (folder_ / "aes" / "key.bin").string() << "\n";
  ASSERT_TRUE(makeHls("aes", 440, 3, "-hls_key_info_file " + (folder_ / "key.info").string() +
                                         " -hls_segment_filename s%d.ts"));
  serve("aes");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/aes/index.m3u8"), sound), FMODEX_OK);
  const FmodexHandle channel = play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_TRUE(playsToTheEnd(channel));
  EXPECT_EQ(requestsOf("/aes/key.bin"), 1u) << "the key is fetched once";
  EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);

  server_.put("/aes/key.bin", "application/octet-stream", "fedcba9876543210");
  EXPECT_NE(open(server_.url("/aes/index.m3u8"), sound), FMODEX_OK);
  EXPECT_EQ(sound, 0u);
}

TEST_F(HlsStationTest, TheSegmentsComeOverOneKeptConnection) {
  ASSERT_TRUE(makeHls("kept", 440, 12, "-hls_segment_filename s%d.ts"));
  serve("kept");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/kept/index.m3u8"), sound), FMODEX_OK);
  EXPECT_TRUE(playsToTheEnd(play(sound)));
  EXPECT_EQ(requestsOf("/kept/s11.ts"), 1u);
  // The first answer comes on the open's own connection, which the station closes after it.
  EXPECT_EQ(server_.connections(), 2u);
}

// Over https the segments come over one TLS connection too: one handshake for the open's first
// answer, one for all the rest.
TEST_F(HlsStationTest, AnHttpsStationCostsOneHandshakeForAllItsSegments) {
  ASSERT_TRUE(makeHls("secure", 440, 12, "-hls_segment_filename s%d.ts"));
  serve("secure");
  audioengine::net::testing::TestAuthority authority;
  audioengine::net::testing::TlsFrontDoor door(authority.issue("radio.test"), server_.port());
  audioengine::NetOptions secure = quickly(std::chrono::seconds(5));
  secure.resolver = [](const std::string& host, uint16_t port) {
    return host == "radio.test" ? audioengine::net::resolveWithSystem("127.0.0.1", port)
                                : std::vector<audioengine::net::ResolvedAddress>();
  };
  secure.tls = audioengine::net::gnutlsTrusting(authority.certificatePem());
  audioengine::testing::restartSystemWith(system_, secure);
  FmodexHandle sound = 0;
  ASSERT_EQ(open(door.url("radio.test", "/secure/index.m3u8"), sound), FMODEX_OK);
  EXPECT_TRUE(playsToTheEnd(play(sound)));
  EXPECT_EQ(requestsOf("/secure/s11.ts"), 1u);
  EXPECT_EQ(door.handshakes(), 2);
}

// An HLS station reached through a station's playlist, and one saved as a file (its URIs
// absolute) and opened as a file is.
TEST_F(HlsStationTest, APlaylistOrAFileLeadsToAnHlsStation) {
  ASSERT_TRUE(makeHls("ts", 440, 3, "-hls_segment_filename s%d.ts"));
  serve("ts");
  server_.put("/radio.pls", "audio/x-scpls", "[playlist]\nFile1=/gone\nFile2=/ts/index.m3u8\n");
  std::string saved = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int segment = 0; segment < 3; ++segment) {
    saved += "#EXTINF:1.0,\n" + server_.url("/ts/s" + std::to_string(segment) + ".ts") + "\n";
  }
  std::ofstream(folder_ / "saved.m3u8", std::ios::binary) << saved << "#EXT-X-ENDLIST\n";
  for (const std::string name : {server_.url("/radio.pls"), (folder_ / "saved.m3u8").string()}) {
    SCOPED_TRACE(name);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(name, sound), FMODEX_OK);
    const FmodexHandle channel = play(sound);
    EXPECT_TRUE(comesToTheTone(440));
    EXPECT_TRUE(playsToTheEnd(channel));
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

// A live playlist that stops bringing segments counts as a drop after three target durations:
// it is reloaded with the reconnect's waits until they run out, and then the channel ends.
TEST_F(HlsStationTest, ALivePlaylistThatStopsChangingEndsOnceTheRetriesRunOut) {
  audioengine::testing::restartSystemWith(system_, quickly(std::chrono::seconds(2)));
  ASSERT_TRUE(makeHls("stalled", 440, 2, "-hls_segment_filename s%d.ts"));
  serve("stalled");
  server_.put("/stalled/live.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ns0.ts\n#EXTINF:1.0,\ns1.ts\n");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/stalled/live.m3u8"), sound), FMODEX_OK);
  const FmodexHandle channel = play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_TRUE(playsToTheEnd(channel));
  EXPECT_GE(requestsOf("/stalled/live.m3u8"), 4u) << "reloaded through the stall before giving up";
}

TEST_F(HlsStationTest, HostileStationsFailCleanlyOrPlayWhatIsValid) {
  ASSERT_TRUE(makeHls("ok", 440, 5, "-hls_segment_filename s%d.ts"));
  serve("ok");
  std::string garbage(40000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  server_.put("/ok/garbage.ts", "video/mp2t", garbage);
  server_.put("/ok/huge.ts", "video/mp2t", std::string(audioengine::net::HlsStream::kMaxSegmentBytes + 1, '\x47'));
  const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  const std::string ending = "#EXTINF:1.0,\ns3.ts\n#EXTINF:1.0,\ns4.ts\n#EXT-X-ENDLIST\n";
  std::string longList = head;
  while (longList.size() <= audioengine::net::kMaxHlsPlaylistBytes) longList += "#EXTINF:1.0,\ns0.ts\n";
  server_.put("/ok/long.m3u8", "application/vnd.apple.mpegurl", longList);
  server_.put("/ok/garbage-between.m3u8", "application/vnd.apple.mpegurl",
              head + "#EXTINF:1.0,\ns0.ts\n#EXTINF:1.0,\ngarbage.ts\n" + ending);
  server_.put("/ok/huge-between.m3u8", "application/vnd.apple.mpegurl",
              head + "#EXTINF:1.0,\ns0.ts\n#EXTINF:1.0,\nhuge.ts\n" + ending);
  server_.put("/ok/garbage-first.m3u8", "application/vnd.apple.mpegurl", head + "#EXTINF:1.0,\ngarbage.ts\n" + ending);
  server_.put("/ok/sample-aes.m3u8", "application/vnd.apple.mpegurl",
              head + "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key\"\n" + ending);
  const struct {
    const char* playlist;
    bool plays;
  } cases[] = {
      {"/ok/long.m3u8", false},           {"/ok/garbage-first.m3u8", false}, {"/ok/sample-aes.m3u8", false},
      {"/ok/garbage-between.m3u8", true}, {"/ok/huge-between.m3u8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist);
    FmodexHandle sound = 0;
    const FmodexResult opened = open(server_.url(c.playlist), sound);
    if (!c.plays) {
      EXPECT_NE(opened, FMODEX_OK);
      EXPECT_EQ(sound, 0u);
      continue;
    }
    ASSERT_EQ(opened, FMODEX_OK);
    const std::size_t before = heardSoFar();
    const FmodexHandle channel = play(sound);
    EXPECT_TRUE(playsToTheEnd(channel));
    EXPECT_GE(toneSecondsSince(before, 440), 2.5) << "the segment before it and the two after it played";
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

TEST_F(HlsStationTest, ReleaseEndsEveryWaitAtOnce) {
  audioengine::NetOptions patient = quickly(std::chrono::hours(2));
  patient.reconnectWaits = {std::chrono::hours(1)};
  audioengine::testing::restartSystemWith(system_, patient);
  ASSERT_TRUE(makeHls("waits", 440, 3, "-hls_segment_filename s%d.ts"));
  serve("waits");
  // A live playlist that reloads after an hour, and one whose second segment is gone for an hour.
  server_.put("/waits/slow.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n#EXT-X-TARGETDURATION:3600\n#EXTINF:1.0,\ns0.ts\n");
  server_.failNext("/waits/s1.ts", 404, 1000);
  for (const std::string playlist : {"/waits/slow.m3u8", "/waits/index.m3u8"}) {
    SCOPED_TRACE(playlist);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url(playlist), sound), FMODEX_OK);
    play(sound);
    ASSERT_TRUE(eventually([&] {
      output_->advance(1024);
      audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
      return stream->bufferedFrames() == 0;
    })) << "it waits, in silence";
    std::future<FmodexResult> released = std::async(std::launch::async, [&] { return FMOD_Sound_Release(sound); });
    ASSERT_EQ(released.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(released.get(), FMODEX_OK);
  }
}

TEST_F(HlsStationTest, HeAacComesOutStereoAtItsOwnRate) {
  for (const std::string version : {"v1", "v2"}) {
    SCOPED_TRACE(version);
    const std::string name = "he-" + version;
    std::filesystem::create_directories(folder_ / name);
    const std::string command = "cd " + (folder_ / name).string() + " && ffmpeg -v error -y -i " ZVONLET_TEST_HE_AAC
                                "/he-aac-" + version + "-44100.aac -c:a copy -f hls -hls_time 1 " +
                                "-hls_playlist_type vod -hls_segment_filename s%d.ts index.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0);
    serve(name);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url("/" + name + "/index.m3u8"), sound), FMODEX_OK);
    play(sound);
    EXPECT_TRUE(comesToTheTone(440)) << "both channels, at pitch";
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

}  // namespace
