// HLS stations through the exported API, against a web server in the test process: segments of a
// tone made by FFmpeg at test time (MPEG-TS, fragmented MP4, and packed ADTS cut by the test, or
// put into MPEG-TS beside timed ID3 by the test), a master playlist's variants, a live window that
// moves on with each reload, stations that come round to their start without a discontinuity, a
// discontinuity into another rate, missing segments, AES-128, titles in each carriage, kept
// connections and Release during the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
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
#include "transport_stream_writer.h"

namespace {

using audioengine::net::testing::eventually;
using audioengine::net::testing::kPatience;
using audioengine::net::testing::LoopbackWebServer;
using audioengine::testing::adtsFrameLength;
using audioengine::testing::timedTag;

constexpr int kRate = 44100;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bigEndian32(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 8 & 0xFF),
          static_cast<char>(n & 0xFF)};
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
    if (system_) {
      EXPECT_EQ(FMOD_System_Release(system_), FMODEX_OK);
    }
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

  // FFmpeg's ADTS of seconds of the tone at hz, cut into segments of about a second (43 frames)
  // of its frames; none when FFmpeg failed.
  std::vector<std::vector<std::string>> adtsSegments(const std::string& name, int hz, int seconds) {
    const std::filesystem::path adts = folder_ / (name + ".aac");
    const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=f=" + std::to_string(hz) + ":r=44100:d=" +
                                std::to_string(seconds) + "' -af volume=4 -ac 2 -c:a aac -b:a 128k -f adts " +
                                adts.string();
    if (std::system(command.c_str()) != 0) return {};
    const std::string frames = readFile(adts);
    std::vector<std::vector<std::string>> segments;
    for (std::size_t at = 0; at < frames.size();) {
      std::vector<std::string>& segment = segments.emplace_back();
      for (std::size_t length; segment.size() < 43 && (length = adtsFrameLength(frames, at)) != 0; at += length) {
        segment.push_back(frames.substr(at, length));
      }
      if (segment.empty()) return {};
    }
    return segments;
  }

  // A finished playlist of packed ADTS segments (about a second each, each behind its timed tag,
  // with the title titleOf gives for its number), cut from FFmpeg's ADTS of the tone, under /name/.
  bool servePackedAudio(const std::string& name, int hz, int seconds,
                        const std::function<std::string(int segment)>& titleOf = {}) {
    const std::vector<std::vector<std::string>> segments = adtsSegments(name, hz, seconds);
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (std::size_t segment = 0; segment < segments.size(); ++segment) {
      const std::string file = "a" + std::to_string(segment) + ".aac";
      const std::string title = titleOf ? titleOf(static_cast<int>(segment)) : std::string();
      std::string body = timedTag(title, title.empty() ? "" : "Band");
      for (const std::string& frame : segments[segment]) body += frame;
      server_.put("/" + name + "/" + file, "audio/aac", body);
      playlist += "#EXTINF:1.0,\n" + file + "\n";
    }
    server_.put("/" + name + "/index.m3u8", "application/vnd.apple.mpegurl", playlist + "#EXT-X-ENDLIST\n");
    return !segments.empty();
  }

  // MPEG-TS segments s0.ts ... of FFmpeg's ADTS of the tone under /name/, about a second each,
  // each starting with the timed ID3 tag timedId3Of gives for its number (none when it gives
  // nothing), and their finished playlist index.m3u8; their number, 0 when FFmpeg failed.
  int serveTimedId3Segments(const std::string& name, int hz, int seconds,
                            const std::function<std::string(int segment)>& timedId3Of) {
    audioengine::testing::TransportStreamWriter stream;
    uint64_t pts = 126000;  // where FFmpeg's MPEG-TS starts
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    const std::vector<std::vector<std::string>> segments = adtsSegments(name, hz, seconds);
    for (std::size_t segment = 0; segment < segments.size(); ++segment) {
      stream.tables();
      const std::string tag = timedId3Of(static_cast<int>(segment));
      if (!tag.empty()) stream.timedId3(tag, pts);
      for (const std::string& frame : segments[segment]) {
        stream.audio(frame, pts);
        pts += 1024 * 90000 / kRate;
      }
      const std::string file = "s" + std::to_string(segment) + ".ts";
      server_.put("/" + name + "/" + file, "video/mp2t", stream.take());
      playlist += "#EXTINF:1.0,\n" + file + "\n";
    }
    server_.put("/" + name + "/index.m3u8", "application/vnd.apple.mpegurl", playlist + "#EXT-X-ENDLIST\n");
    return static_cast<int>(segments.size());
  }

  static constexpr int kForever = std::numeric_limits<int>::max();

  // How a live playlist's window of four segments moves on by one at each reload.
  struct LiveWindow {
    int count = kForever;  // until the last is s(count - 1)
    int pool = kForever;   // segment n is s(n % pool).ts: the same segments come round again
    // What the playlist claims for each segment and as its target duration: less than the
    // segments hold makes the reloads, and so the window, come faster than real time.
    std::string claimed = "1";
    int restartAfter = kForever;  // reloads after which the numbering starts again from 0
  };

  // A live playlist at /name/path over the segments s0.ts ... of /name/, its window moving as
  // told. None of them marks a discontinuity.
  void serveLiveWindow(const std::string& name, const LiveWindow& how, const std::string& path = "live.m3u8") {
    struct Window {
      std::mutex mutex;
      int reloads = 0;
      int first = 0;
    };
    auto window = std::make_shared<Window>();
    server_.generate("/" + name + "/" + path, "application/vnd.apple.mpegurl", [window, how] {
      std::lock_guard<std::mutex> lock(window->mutex);
      std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + how.claimed +
                             "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(window->first) + "\n";
      for (int segment = window->first; segment < window->first + 4; ++segment) {
        playlist += "#EXTINF:" + how.claimed + ",\ns" + std::to_string(segment % how.pool) + ".ts\n";
      }
      window->first = ++window->reloads % how.restartAfter == 0 ? 0 : std::min(window->first + 1, how.count - 4);
      return playlist;
    });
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

  // The tone heard so far, counted as it comes so that a long run is not scanned again and again.
  struct ToneCount {
    std::size_t scanned = 0;
    double seconds = 0;
  };
  double countTone(ToneCount& count, double hz) {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    for (; count.scanned + kRate / 4 <= left_.size(); count.scanned += kRate / 4) {
      count.seconds += isTone(left_, count.scanned, hz) ? 0.25 : 0;
    }
    return count.seconds;
  }

  std::size_t heardSoFar() {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    return left_.size();
  }

  std::string tagText(FmodexHandle sound, const std::string& name) {
    audioengine::Sound* found = audioengine::hooks::findSound(sound);
    return found ? audioengine::tagText(found->tags(), name) : "<no sound>";
  }

  // The text of the sound's StreamTitle when it is marked updated, which reading it clears.
  std::optional<std::string> updatedTitle(FmodexHandle sound) {
    FmodexTag tag{};
    if (FMOD_Sound_GetTag(sound, "StreamTitle", 0, &tag) != FMODEX_OK || !tag.updated) return std::nullopt;
    return std::string(static_cast<const char*>(tag.data));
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
  serveLiveWindow("live", {12});
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/live/live.m3u8"), sound), FMODEX_OK);
  play(sound);
  EXPECT_TRUE(comesToTheTone(440));
  ASSERT_TRUE(eventually([&] {
    output_->advance(1024);
    return requestsOf("/live/s7.ts") == 1;
  })) << "the reloads brought the window's new segments";
  EXPECT_TRUE(comesToTheTone(440));
  EXPECT_GE(requestsOf("/live/live.m3u8"), 5u);
  EXPECT_EQ(requestsOf("/live/s0.ts"), 0u) << "three target durations from the edge of the first window";
  for (int segment = 1; segment <= 7; ++segment) {
    EXPECT_EQ(requestsOf("/live/s" + std::to_string(segment) + ".ts"), 1u) << segment;
  }
}

// Stations that come round to their start again without marking a discontinuity, as when an
// encoder loops or starts again: one repeats a short pool of segments as its media sequence goes on
// (the timestamps go back at each round); one numbers its segments from 0 again. The tone goes on
// through three such rounds.
TEST_F(HlsStationTest, AStationComingRoundWithoutADiscontinuityPlaysOn) {
  constexpr int kPool = 3;
  // A second more than the pool, so that each of its segments is a whole second of the tone.
  ASSERT_TRUE(makeHls("round", 440, kPool + 1, "-hls_segment_filename s%d.ts"));
  serve("round");
  serveLiveWindow("round", {kForever, kPool, "0.25"}, "pool.m3u8");
  // Five reloads, and so seven segments played, between restarts: each new window lies wholly
  // before the last.
  serveLiveWindow("round", {kForever, kPool, "0.25", 5}, "restarting.m3u8");
  const struct {
    const char* playlist;
    double toneSeconds;  // through the third round
  } cases[] = {{"/round/pool.m3u8", 4 * kPool}, {"/round/restarting.m3u8", 3 * 7 + kPool}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url(c.playlist), sound), FMODEX_OK);
    play(sound);
    ToneCount tone;
    tone.scanned = heardSoFar();
    // In steps, each well within the test's patience.
    for (double step = kPool; step < c.toneSeconds + kPool; step += kPool) {
      const double wanted = std::min(step, c.toneSeconds);
      ASSERT_TRUE(eventually([&] {
        output_->advance(1024);
        return countTone(tone, 440) >= wanted;
      })) << "seconds of the tone heard: " << tone.seconds << " of " << wanted;
    }
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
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

// The first segments carry one title and the later ones another, in each carriage: at the start of
// packed-audio segments and in fMP4 emsg boxes, read as each segment comes, and in the timed-ID3
// stream of MPEG-TS segments, finished and live, read as the audio beside it is demuxed.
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
  // The second title comes with s5: after five seconds of audio from the finished playlist's start,
  // after four from the live window's first segment played, s1. Tags with no title come between.
  const int tsSegments = serveTimedId3Segments("ts", 440, 8, [](int segment) {
    return segment % 2 == 0 ? timedTag() : timedTag(segment < 4 ? "First" : "Second", "Band");
  });
  ASSERT_GE(tsSegments, 6);
  serveLiveWindow("ts", {tsSegments});
  const std::vector<std::string> both = {"Band - First", "Band - Second"};
  const struct {
    const char* playlist;
    bool inStepWithTheAudio;
  } carriages[] = {
      {"/packed/index.m3u8", false}, {"/fmp4/index.m3u8", false}, {"/ts/index.m3u8", true}, {"/ts/live.m3u8", true}};
  for (const auto& c : carriages) {
    SCOPED_TRACE(c.playlist);
    FmodexHandle sound = 0;
    ASSERT_EQ(open(server_.url(c.playlist), sound), FMODEX_OK);
    EXPECT_EQ(tagText(sound, "icy-name"), "127.0.0.1") << "the host stands in for the name no header gives";
    EXPECT_EQ(tagText(sound, "icy-genre"), "HLS");
    std::vector<std::string> reported;  // each title as it was marked updated
    const std::size_t before = heardSoFar();
    double toneBeforeTheSecond = 0;
    play(sound);
    EXPECT_TRUE(eventually([&] {
      if (const std::optional<std::string> title = updatedTitle(sound)) {
        reported.push_back(*title);
        if (*title == both[1]) toneBeforeTheSecond = toneSecondsSince(before, 440);
      }
      output_->advance(1024);
      return !reported.empty() && reported.back() == both[1];
    }));
    if (c.inStepWithTheAudio) {
      EXPECT_EQ(reported, both) << "each once, in order";
      // The decoder runs up to the engine's two-second ring ahead of what is heard.
      EXPECT_GE(toneBeforeTheSecond, 1.5) << "the second title came with its audio, not before";
    } else {
      EXPECT_TRUE(reported == both || reported == std::vector<std::string>{both[1]})
          << ::testing::PrintToString(reported);
    }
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

// The open's request, every segment and every reload come over one connection, which the server
// keeps open: over https that is one handshake for the whole station.
TEST_F(HlsStationTest, AStationCostsOneConnectionForItsOpenSegmentsAndReloads) {
  constexpr int kSegments = 12;
  ASSERT_TRUE(makeHls("kept", 440, kSegments, "-hls_segment_filename s%d.ts"));
  serve("kept");
  const std::string lastSegment = "/kept/s" + std::to_string(kSegments - 1) + ".ts";
  audioengine::net::testing::TestAuthority authority;
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    const std::size_t connectionsBefore = server_.connections();
    const std::size_t reloadsBefore = requestsOf("/kept/live.m3u8");
    const std::size_t lastBefore = requestsOf(lastSegment);
    std::optional<audioengine::net::testing::TlsFrontDoor> door;
    audioengine::NetOptions options = quickly(std::chrono::seconds(5));
    if (https) {
      door.emplace(authority.issue("radio.test"), server_.port());
      options.resolver = [](const std::string& host, uint16_t port) {
        return host == "radio.test" ? audioengine::net::resolveWithSystem("127.0.0.1", port)
                                    : std::vector<audioengine::net::ResolvedAddress>();
      };
      options.tls = audioengine::net::gnutlsTrusting(authority.certificatePem());
    }
    audioengine::testing::restartSystemWith(system_, options);
    serveLiveWindow("kept", {kSegments});  // from its first window again
    FmodexHandle sound = 0;
    const std::string url = door ? door->url("radio.test", "/kept/live.m3u8") : server_.url("/kept/live.m3u8");
    ASSERT_EQ(open(url, sound), FMODEX_OK);
    play(sound);
    EXPECT_TRUE(comesToTheTone(440));
    // The last segment comes with the last window, and the reloads go on past it.
    ASSERT_TRUE(eventually([&] {
      output_->advance(1024);
      return requestsOf(lastSegment) == lastBefore + 1 && requestsOf("/kept/live.m3u8") >= reloadsBefore + 10;
    }));
    EXPECT_EQ(server_.connections() - connectionsBefore, 1u);
    if (door) {
      EXPECT_EQ(door->handshakes(), 1);
    }
    EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  }
}

// A server that closes the connection after the playlist: the segments come over a new one, and
// every second of the station plays.
TEST_F(HlsStationTest, APlaylistWhoseConnectionClosesGoesOnOverANewOne) {
  ASSERT_TRUE(makeHls("closing", 440, 5, "-hls_segment_filename s%d.ts"));
  serve("closing");
  server_.closeAfter("/closing/index.m3u8");
  FmodexHandle sound = 0;
  ASSERT_EQ(open(server_.url("/closing/index.m3u8"), sound), FMODEX_OK);
  EXPECT_TRUE(playsToTheEnd(play(sound)));
  EXPECT_EQ(requestsOf("/closing/s4.ts"), 1u);
  EXPECT_EQ(server_.connections(), 2u);
  EXPECT_GE(toneSecondsSince(0, 440), 4.0) << "no segment lost at the change of connection";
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
  for (const std::string& name : {server_.url("/radio.pls"), (folder_ / "saved.m3u8").string()}) {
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
  // Timed ID3 beside the audio of each segment: a megabyte claiming 256 MiB, garbage, and a tag
  // cut short in its first frame.
  const std::string huge = "ID3\x04" + std::string(2, '\0') + "\x7F\x7F\x7F\x7F" + std::string(1 << 20, '\x01');
  const std::string hostileTags[] = {huge, garbage.substr(0, 5000), timedTag("Cut", "Band").substr(0, 40), ""};
  ASSERT_GE(serveTimedId3Segments("hostile-id3", 440, 4, [&](int segment) { return hostileTags[segment % 4]; }), 4);
  const struct {
    const char* playlist;
    bool plays;
  } cases[] = {
      {"/ok/long.m3u8", false},           {"/ok/garbage-first.m3u8", false}, {"/ok/sample-aes.m3u8", false},
      {"/ok/garbage-between.m3u8", true}, {"/ok/huge-between.m3u8", true}, {"/hostile-id3/index.m3u8", true},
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
  patient.timeout = std::chrono::hours(1);
  audioengine::testing::restartSystemWith(system_, patient);
  ASSERT_TRUE(makeHls("waits", 440, 3, "-hls_segment_filename s%d.ts"));
  serve("waits");
  // A live playlist that reloads after an hour, one whose second segment is gone for an hour, and
  // one whose second segment never comes on the connection the playlist came on.
  server_.put("/waits/slow.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n#EXT-X-TARGETDURATION:3600\n#EXTINF:1.0,\ns0.ts\n");
  server_.failNext("/waits/s1.ts", 404, 1000);
  server_.put("/waits/stalling.m3u8", "application/vnd.apple.mpegurl",
              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ns0.ts\n#EXTINF:1.0,\nstalled.ts\n#EXT-X-ENDLIST\n");
  server_.stallOn("/waits/stalled.ts");
  for (const std::string playlist : {"/waits/slow.m3u8", "/waits/index.m3u8", "/waits/stalling.m3u8"}) {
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
