// Stations through the exported API: CreateStream on "http://127.0.0.1:PORT/", its tags as the
// player reads them, and the decoded audio at a manually clocked silent output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine_hooks.h"
#include "api/fmodex.h"
#include "playback/sound.h"
#include "loopback_station.h"
#include "system_restart.h"
#include "shared_device.h"
#include "net/net_byte_source.h"
#include "output/silent_output.h"

namespace {

using audioengine::net::testing::audioBytes;
using audioengine::net::testing::eventually;
using audioengine::net::testing::Gate;
using audioengine::net::testing::icyInterleave;
using audioengine::net::testing::LoopbackStation;
using audioengine::net::testing::metadataBlock;
using audioengine::net::testing::StationClient;

// Output rate and the rate of the stereo fixtures. Times are written as multiples of it: 3 * kRate
// frames are three seconds.
constexpr int kRate = 44100;

// Encoded fixtures, made once per run by Debian's sox, lame and oggenc.
class Fixtures {
 public:
  // The local static is built at the first call and shared by the tests after it, so the external
  // programs run once per process.
  static const Fixtures& get() {
    static const Fixtures fixtures;
    return fixtures;
  }
  std::string mp3;         // 3 s of 440 Hz at half scale, 128 kbit/s
  std::string oggChain;    // 1 s of 440 Hz, then a second logical stream: 1 s of 660 Hz
  std::string ogg22kMono;  // 10 s of 660 Hz at half scale, mono at 22050 Hz: another format and rate
  // Stays false when the directory or one of the commands fails. The strings are then empty, and
  // SetUp stops the test before they are used.
  bool made = false;

 private:
  Fixtures() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dirTemplate[] = "/tmp/net-engine-test-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return;
    const std::string d = dir;
    const std::string commands =
        "sox -n -r 44100 -c 2 -b 16 " + d + "/a.wav synth 3 sine 440 vol 0.5 && "
        "sox -n -r 44100 -c 2 -b 16 " + d + "/b.wav synth 1 sine 440 vol 0.5 && "
        "sox -n -r 44100 -c 2 -b 16 " + d + "/c.wav synth 1 sine 660 vol 0.5 && "
        "lame --quiet -b 128 " + d + "/a.wav " + d + "/a.mp3 && "
        "oggenc -Q -t First -o " + d + "/b.ogg " + d + "/b.wav && "
        "oggenc -Q -t Second -o " + d + "/c.ogg " + d + "/c.wav && "
        "sox -n -r 22050 -c 1 -b 16 " + d + "/m.wav synth 10 sine 660 vol 0.5 && "
        "oggenc -Q -t Mono -o " + d + "/m.ogg " + d + "/m.wav";
    // The parentheses make one group of the chain, so the redirection covers the whole of it. The
    // commands are joined by &&, so the first failure ends the chain and gives a status other than
    // 0.
    made = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
    if (made) {
      mp3 = read(d + "/a.mp3");
      // Two complete Ogg files one after the other form a valid chained stream, in which the
      // second logical stream brings its own headers.
      oggChain = read(d + "/b.ogg") + read(d + "/c.ogg");
      ogg22kMono = read(d + "/m.ogg");
    }
    // Runs after a failure too; the files have been read into memory by then or are of no use.
    std::system(("rm -rf " + d).c_str());
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The first connection gets script; a reconnect finds the station gone, so the stream ends once the
// reconnect's (shortened) time has run out.
LoopbackStation::Script servedOnce(LoopbackStation::Script script) {
  // The atomic sits behind a shared pointer because it cannot be copied itself. The lambda stays
  // copyable, and its copies share one flag.
  auto served = std::make_shared<std::atomic<bool>>(false);
  return [script = std::move(script), served](StationClient& client) {
    // exchange sets the flag and returns its old value in one step, so even two connections at the
    // same moment cannot both get the script.
    if (served->exchange(true)) {
      client.send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    script(client);
  };
}

class NetEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs. It finds system_ at 0 and
    // releases nothing.
    ASSERT_TRUE(Fixtures::get().made) << "sox, lame and oggenc make the fixtures";
    // Reconnects come at once and give up soon: no test waits for the real schedule.
    quick_.reconnectWaits = {std::chrono::milliseconds(5)};
    // Without jitter the wait before a reconnect is the 5 ms given above.
    quick_.reconnectJitter = 0;
    quick_.reconnectFor = std::chrono::milliseconds(300);
    // Options and output factory are set before the system is created below. They are hooks
    // outside the fixture, so TearDown has to put them back for the next test.
    audioengine::hooks::setNetOptions(quick_);
    audioengine::hooks::setStreamOpener({});  // the real one: files and stations
    // The callback gets interleaved stereo, so count frames are count * 2 floats. The lock pairs
    // it with takeLeft, which reads and empties the same vector.
    output_ = audioengine::testing::manualStereoOutput(kRate, [this](const float* frames, std::size_t count) {
      std::lock_guard<std::mutex> lock(capturedMutex_);
      captured_.insert(captured_.end(), frames, frames + count * 2);
    });
    // The system opens and closes devices as sound comes and goes: each one is this output.
    audioengine::hooks::setOutputFactory(audioengine::testing::devicesOn(*output_, devices_));
    ASSERT_EQ(FMOD_System_Create(&system_), FMODEX_OK);
    ASSERT_EQ(FMOD_System_Init(system_, 2, 0, nullptr), FMODEX_OK);
  }

  void TearDown() override {
    // The system goes first, while the factory's output still exists; the hooks are reset after
    // it.
    if (system_) {
      EXPECT_EQ(FMOD_System_Release(system_), FMODEX_OK);
    }
    audioengine::hooks::setStreamOpener({});
    audioengine::hooks::setOutputFactory({});
    audioengine::hooks::setNetOptions({});
  }

  void restartSystemWith(const audioengine::NetOptions& options) {
    audioengine::testing::restartSystemWith(system_, options);
  }

  // The device takes frames in blocks, each once the stream has buffered it (or has ended).
  void advance(FmodexHandle sound, int64_t frames) {
    constexpr int64_t kBlock = 1024;
    // 88200 frames become 86 blocks of 1024 and a last one of 136. The step may take frames below
    // zero, which ends the loop.
    for (; frames > 0; frames -= kBlock) {
      // Looked up again for each block, so a sound that has gone fails the test here instead of
      // being used through an old pointer.
      audioengine::Sound* found = audioengine::hooks::findSound(sound);
      ASSERT_NE(found, nullptr);
      audioengine::Stream* stream = found->stream();
      ASSERT_NE(stream, nullptr);
      // Without this wait the output could outrun the decoder, and the silence played instead
      // would look like a gap in the stream. The second condition lets it run past the end, where
      // no full block will come.
      ASSERT_TRUE(eventually([&] { return stream->bufferedFrames() >= kBlock || stream->decodingDone(); }));
      output_->advance(static_cast<std::size_t>(std::min(frames, kBlock)));
    }
  }

  // Left channel of what was heard since the last call.
  std::vector<float> takeLeft() {
    std::lock_guard<std::mutex> lock(capturedMutex_);
    std::vector<float> left;
    // Samples alternate left and right, so the even indices are the left channel. Clearing
    // afterwards makes the next call start where this one ended.
    for (std::size_t i = 0; i < captured_.size(); i += 2) left.push_back(captured_[i]);
    captured_.clear();
    return left;
  }

  std::string tagName(FmodexHandle sound, int index, FmodexTag* out = nullptr) {
    FmodexTag tag{};
    // The placeholder lets a comparison fail with readable text where an index has no tag.
    if (FMOD_Sound_GetTag(sound, nullptr, index, &tag) != FMODEX_OK) return "<none>";
    if (out) *out = tag;
    return tag.name;
  }

  // Runs the output until done() holds, keeping what was heard; false after the test's patience.
  bool playUntil(std::vector<float>& heard, const std::function<bool(const std::vector<float>& block)>& done) {
    // Unlike advance(), this doesn't wait for buffered audio, so a starved stream is heard as
    // silence. The block is appended before done() runs, so a condition may look at heard and find
    // it included.
    return eventually([&] {
      output_->advance(1024);
      const std::vector<float> block = takeLeft();
      heard.insert(heard.end(), block.begin(), block.end());
      return done(block);
    });
  }

  uint32_t positionMs(FmodexHandle channel) {
    uint32_t ms = 0;
    EXPECT_EQ(FMOD_Channel_GetPosition(channel, &ms, FMODEX_TIMEUNIT_MS), FMODEX_OK);
    return ms;
  }

  FmodexHandle system_ = 0;
  audioengine::NetOptions quick_;
  std::unique_ptr<audioengine::SilentOutput> output_;
  audioengine::testing::DeviceCounts devices_;
  std::mutex capturedMutex_;
  std::vector<float> captured_;
};

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{samples[i]} * samples[i];
  // An empty range gives 0 instead of a division by zero. A sine at half scale has 0.5 / sqrt(2),
  // about 0.354, which is the level the tests expect.
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// The frequency from upward zero crossings over a window.
double frequency(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  int crossings = 0;
  // Just the step from negative to not negative counts, so a period counts once. In 35280 samples,
  // 0.8 s, a 440 Hz tone has about 352 of them, and 352 * 44100 / 35280 = 440. One more or less
  // moves the result by 1.25 Hz, well within the tolerance of 5.
  for (std::size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  return crossings * static_cast<double>(kRate) / static_cast<double>(to - from);
}

std::string shoutcastHeaders(const char* type, std::size_t metaint) {
  return std::string("ICY 200 OK\r\nicy-notice1:<BR>notice<BR>\r\nicy-notice2:Server<BR>\r\n"
                     "icy-name:\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe\r\nicy-genre:Pop\r\ncontent-type:") +
         type + "\r\nicy-pub:1\r\nicy-metaint:" + std::to_string(metaint) + "\r\nicy-br:128\r\n\r\n";
}

TEST_F(NetEngineTest, PlaysAnMp3StationWithItsTagsAndTitles) {
  const std::string& mp3 = Fixtures::get().mp3;
  // The second title follows 3 * 8192 = 24576 bytes of audio. Three seconds at 128 kbit/s are
  // about 48000 bytes, so it falls well inside the tone.
  const std::string wire =
      icyInterleave(mp3, 8192, {metadataBlock("StreamTitle='Guns N' Roses - Don't Cry';"), std::string(1, '\0'),
                                metadataBlock("StreamTitle='\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe';")});
  // If a reconnect got the tone again, it would follow the first and upset the position checked
  // below. servedOnce answers 404 instead, and the stream ends when the 300 ms have run out.
  LoopbackStation station(servedOnce([&](StationClient& client) { client.send(shoutcastHeaders("audio/mpeg", 8192) + wire); }));

  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  ASSERT_NE(sound, 0u);
  const std::vector<std::string> leading = {"icy-notice1", "icy-notice2", "icy-name", "icy-genre",
                                            "content-type", "icy-pub", "icy-metaint", "icy-br"};
  // The player reads these tags by index, so their places are checked as well as their names.
  for (std::size_t i = 0; i < leading.size(); ++i) EXPECT_EQ(tagName(sound, static_cast<int>(i)), leading[i]);
  FmodexTag name{};
  ASSERT_EQ(tagName(sound, 2, &name), "icy-name");
  EXPECT_EQ(name.type, FMODEX_TAGTYPE_SHOUTCAST);
  EXPECT_EQ(name.dataType, FMODEX_TAGDATATYPE_STRING);
  EXPECT_STREQ(static_cast<const char*>(name.data), "\xd0\xe0\xe4\xe8\xee");
  // The five letters of the name are ten bytes in UTF-8 and five in 1251; the terminating zero
  // makes six.
  EXPECT_EQ(name.dataLength, 6u);

  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  // One second more than the tone lasts. The position check below thus also shows that output
  // after the end adds nothing to it.
  advance(sound, 4 * kRate);
  const std::vector<float> heard = takeLeft();
  ASSERT_GE(heard.size(), static_cast<std::size_t>(3 * kRate));
  // The whole tone, at its level and pitch: no metadata byte turned into a click or a gap.
  for (std::size_t second = 0; second < 3; ++second) {
    SCOPED_TRACE(second);
    // A tenth of a second is left out at both ends of each second, which keeps the encoder's soft
    // start and end out of the measurement. For the second one the window runs from sample 48510
    // to 83790.
    const std::size_t from = second * kRate + kRate / 10;
    const std::size_t to = (second + 1) * kRate - kRate / 10;
    EXPECT_NEAR(rms(heard, from, to), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(frequency(heard, from, to), 440, 5);
  }
  uint32_t ms = 0;
  ASSERT_EQ(FMOD_Channel_GetPosition(channel, &ms, FMODEX_TIMEUNIT_MS), FMODEX_OK);
  EXPECT_NEAR(ms, 3000, 100);

  FmodexTag title{};
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "StreamTitle", 0, &title), FMODEX_OK);
  EXPECT_STREQ(static_cast<const char*>(title.data), "\xca\xe8\xed\xee");
  EXPECT_EQ(title.type, FMODEX_TAGTYPE_SHOUTCAST);
  EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
}

TEST_F(NetEngineTest, PlaysAcrossTheLogicalStreamsOfAnOggStation) {
  const std::string& ogg = Fixtures::get().oggChain;
  LoopbackStation station(servedOnce([&](StationClient& client) {
    client.send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name:Chain\r\nicy-metaint:16000\r\n\r\n" +
                icyInterleave(ogg, 16000, {metadataBlock("StreamTitle='First';")}));
  }));
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexTag tag{};
  // Index 2 is the third place although the station sent no notices, since two empty ones stand in
  // for them.
  ASSERT_EQ(tagName(sound, 2, &tag), "icy-name");
  EXPECT_EQ(tag.type, FMODEX_TAGTYPE_ICECAST);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  advance(sound, 3 * kRate);
  const std::vector<float> heard = takeLeft();
  ASSERT_GE(heard.size(), static_cast<std::size_t>(2 * kRate));
  // The streams meet at one second. The windows, 0.1 to 0.9 s and 1.1 to 1.9 s, keep clear of that
  // border and show that the second tone follows with neither a gap of audible length nor a
  // repeat.
  EXPECT_NEAR(frequency(heard, kRate / 10, kRate * 9 / 10), 440, 5);
  EXPECT_NEAR(frequency(heard, kRate * 11 / 10, kRate * 19 / 10), 660, 5);
  EXPECT_NEAR(rms(heard, kRate * 11 / 10, kRate * 19 / 10), 0.5 / std::sqrt(2.0), 0.02);
  uint32_t ms = 0;
  ASSERT_EQ(FMOD_Channel_GetPosition(channel, &ms, FMODEX_TIMEUNIT_MS), FMODEX_OK);
  // The position runs on through both logical streams: about 2000 ms, not 1000 again.
  EXPECT_NEAR(ms, 2000, 100);
}

TEST_F(NetEngineTest, PlaysSilenceThroughAStallAndResumes) {
  const std::string& mp3 = Fixtures::get().mp3;
  const std::string headers = "ICY 200 OK\r\ncontent-type:audio/mpeg\r\n\r\n";
  // The cut is made by byte count and need not fall on an MP3 frame border. A decoder that threw
  // away the partial frame, or started afresh, would lose part of the tone.
  const std::size_t half = mp3.size() / 2;
  Gate resume;
  LoopbackStation station(servedOnce([&](StationClient& client) {
    if (client.send(headers + mp3.substr(0, half)) && resume.wait()) client.send(mp3.substr(half));
  }));
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  audioengine::Sound* found = audioengine::hooks::findSound(sound);
  ASSERT_NE(found, nullptr);
  audioengine::Stream* stream = found->stream();

  // The device keeps going while the station is stalled: first what arrived, then silence. Once
  // a whole second of silence is heard with the decoder starved, the station comes back.
  std::vector<float> heard;
  std::size_t silentFrames = 0;
  ASSERT_TRUE(eventually([&] {
    output_->advance(1024);
    const std::vector<float> block = takeLeft();
    heard.insert(heard.end(), block.begin(), block.end());
    // One audible sample block sets the count back to zero, so the silence must be unbroken. At
    // 1024 frames a block, a second takes 44 blocks in a row.
    silentFrames = rms(block, 0, block.size()) < 1e-6 ? silentFrames + block.size() : 0;
    return silentFrames >= static_cast<std::size_t>(kRate) && stream->bufferedFrames() == 0;
  }));
  uint32_t stalledAt = 0;
  ASSERT_EQ(FMOD_Channel_GetPosition(channel, &stalledAt, FMODEX_TIMEUNIT_MS), FMODEX_OK);

  resume.open();
  // About 1.5 s of tone are left. Three seconds cover it and run past the end of the stream.
  advance(sound, 3 * kRate);
  const std::vector<float> rest = takeLeft();
  heard.insert(heard.end(), rest.begin(), rest.end());
  // All three seconds of the tone were heard, none lost or doubled across the stall.
  constexpr std::size_t kWindow = kRate / 100;
  std::size_t audibleWindows = 0;
  // A window is 441 samples or 10 ms, so three seconds make 300. The limit of 0.1 lies clearly
  // between silence and the tone's 0.354; the tolerance of 5 takes in windows cut by the stall and
  // by the ends of the tone.
  for (std::size_t at = 0; at + kWindow <= heard.size(); at += kWindow) audibleWindows += rms(heard, at, at + kWindow) > 0.1;
  EXPECT_NEAR(static_cast<double>(audibleWindows), 300, 5);
  EXPECT_NEAR(frequency(rest, kRate / 10, kRate), 440, 5);
  uint32_t after = 0;
  ASSERT_EQ(FMOD_Channel_GetPosition(channel, &after, FMODEX_TIMEUNIT_MS), FMODEX_OK);
  // The position must move on once audio returns, instead of staying where the stall left it.
  EXPECT_GT(after, stalledAt);
}

TEST_F(NetEngineTest, ReleaseEndsTheConnectionWhilePlaying) {
  const std::string& mp3 = Fixtures::get().mp3;
  std::atomic<bool> stationSawClose{false};
  LoopbackStation station([&](StationClient& client) {
    if (!client.send("ICY 200 OK\r\ncontent-type:audio/mpeg\r\n\r\n")) return;
    // The tone is sent over and over until send fails, so the station is still sending when the
    // sound is released. The flag is set only after the connection has gone.
    while (client.send(mp3)) {
    }
    stationSawClose = true;
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  advance(sound, kRate / 2);
  EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
  EXPECT_TRUE(eventually([&] { return stationSawClose.load(); }));
  // Releasing the sound ended its channel, so the old handle must be refused.
  EXPECT_NE(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
}

TEST_F(NetEngineTest, FailedOpensLeaveNoSound) {
  LoopbackStation station([](StationClient& client) {
    if (client.path() == "/missing") client.send("HTTP/1.0 404 Not Found\r\n\r\n");
    if (client.path() == "/page") {
      client.send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>" + std::string(20000, 'x'));
    }
  });
  // A refusal by the station is a network error. The page arrives with status 200, so the open
  // gets as far as looking for an audio format and fails there.
  const struct {
    std::string url;
    FmodexResult result;
  } cases[] = {{station.url("/missing"), FMODEX_ERR_NETWORK}, {station.url("/page"), FMODEX_ERR_UNSUPPORTED_FORMAT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Starts with a value that is not 0, so the check below proves that the call itself cleared
    // it.
    FmodexHandle sound = 12345;
    EXPECT_EQ(FMOD_System_CreateStream(system_, c.url.c_str(), 0, nullptr, &sound), c.result);
    EXPECT_EQ(sound, 0u);
  }
}

TEST_F(NetEngineTest, PlaysSilenceWhileTheStationIsAwayThenItsNewStreamInAnotherFormat) {
  audioengine::NetOptions options = quick_;
  // The 300 ms of quick_ would run out while the test still listens to the silence, and the
  // channel would end before the station is back.
  options.reconnectFor = std::chrono::seconds(30);
  restartSystemWith(options);
  const std::string& mp3 = Fixtures::get().mp3;
  std::atomic<int> connections{0};
  Gate back;
  // The MP3 station plays a second and drops; it refuses listeners until it is back as an Ogg
  // station, mono at 22050 Hz, with a title.
  LoopbackStation station([&](StationClient& client) {
    // The number is taken once, so the branches below agree on it even when another connection
    // arrives.
    const int n = connections++;
    if (n == 0) {
      client.send("ICY 200 OK\r\nicy-name:Away\r\ncontent-type:audio/mpeg\r\nicy-metaint:8192\r\n\r\n" +
                  icyInterleave(mp3.substr(0, mp3.size() / 3), 8192, {metadataBlock("StreamTitle='Before';")}));
    } else if (n == 1 || !back.wait()) {
      client.send("HTTP/1.0 503 Service Unavailable\r\n\r\n");
    } else if (client.send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-metaint:4000\r\n\r\n" +
                           icyInterleave(Fixtures::get().ogg22kMono, 4000, {metadataBlock("StreamTitle='After';")}))) {
      // Keeps the connection up after the ten seconds of tone, so no further reconnect disturbs
      // the checks.
      client.stayQuiet();
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();

  // The station drops; the device plays silence while the reconnect is refused.
  std::vector<float> heard;
  std::size_t silentFrames = 0;
  // The silence alone could come before the refusal. Asking for a second connection as well makes
  // sure that a reconnect was really tried by then.
  ASSERT_TRUE(playUntil(heard, [&](const std::vector<float>& block) {
    silentFrames = rms(block, 0, block.size()) < 1e-6 ? silentFrames + block.size() : 0;
    return silentFrames >= static_cast<std::size_t>(kRate / 2) && stream->bufferedFrames() == 0 && connections >= 2;
  })) << silentFrames << " silent frames, " << connections << " connections, " << heard.size() << " heard";
  const uint32_t awayAt = positionMs(channel);
  // A third of the three-second file was played, about 1000 ms. The silence heard since then is
  // not counted.
  EXPECT_NEAR(awayAt, 1000, 100);
  FmodexTag title{};
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "StreamTitle", 0, &title), FMODEX_OK);
  EXPECT_STREQ(static_cast<const char*>(title.data), "Before");
  // The player's calls work while the station is away; the position stands still.
  EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.5f), FMODEX_OK);
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
  output_->advance(kRate / 4);
  EXPECT_EQ(FMOD_Channel_SetPaused(channel, 0), FMODEX_OK);
  EXPECT_EQ(FMOD_Channel_SetVolume(channel, 1.0f), FMODEX_OK);
  output_->advance(kRate / 4);
  EXPECT_EQ(rms(takeLeft(), 0, kRate / 4), 0.0);
  // Half a second of output has passed, part of it paused, and the position is exactly the same.
  EXPECT_EQ(positionMs(channel), awayAt);

  back.open();
  advance(sound, 2 * kRate);
  const std::vector<float> after = takeLeft();
  // The gap's end is somewhere in the first block; the new stream's tone comes at its own pitch
  // and level after it.
  const std::size_t from = static_cast<std::size_t>(kRate) / 2;
  // The new tone is made at 22050 Hz. Played without conversion at 44100 it would sound at 1320
  // Hz, so 660 shows that the stream was resampled to the rate the output already had.
  EXPECT_NEAR(frequency(after, from, after.size()), 660, 5);
  EXPECT_NEAR(rms(after, from, after.size()), 0.5 / std::sqrt(2.0), 0.02);
  // Two seconds were played and the first block may still hold silence. The position must continue
  // from the old value, not restart with the new stream.
  EXPECT_GT(positionMs(channel), awayAt + 1000);
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "StreamTitle", 0, &title), FMODEX_OK);
  EXPECT_STREQ(static_cast<const char*>(title.data), "After");
  // The title was read as "Before" earlier, so a set flag means that it changed since then.
  EXPECT_TRUE(title.updated);
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "icy-name", 0, &title), FMODEX_OK);
  // The new answer sends no icy-name. A tag it leaves out keeps its value from the first
  // connection.
  EXPECT_STREQ(static_cast<const char*>(title.data), "Away");
  EXPECT_EQ(FMOD_Sound_Release(sound), FMODEX_OK);
}

TEST_F(NetEngineTest, EndsTheChannelOnceTheReconnectGivesUp) {
  const std::string& mp3 = Fixtures::get().mp3;
  std::atomic<int> connections{0};
  LoopbackStation station([&](StationClient& client) {
    // Connections after the first return without an answer, so these attempts fail until
    // reconnectFor has passed.
    if (connections++ == 0) {
      client.send("ICY 200 OK\r\ncontent-type:audio/mpeg\r\n\r\n" + mp3.substr(0, mp3.size() / 3));
    }
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  std::vector<float> heard;
  // Until the play ends, pausing it works.
  ASSERT_TRUE(playUntil(heard, [&](const std::vector<float>&) {
    // Unpausing a channel that is not paused changes nothing, so it can be used as a probe. An
    // error means that the channel has ended.
    return FMOD_Channel_SetPaused(channel, 0) != FMODEX_OK;
  }));
  EXPECT_GE(connections, 2);
  // Even after the channel has ended the position can be read. It shows the second of audio and
  // none of the silence during the attempts.
  EXPECT_NEAR(positionMs(channel), 1000, 100);
}

TEST_F(NetEngineTest, ReleaseIsImmediateWhileTheStationIsAway) {
  audioengine::NetOptions options = quick_;
  // With an hour before the first attempt, the stream is certain to be inside that wait when the
  // release comes, and the release has to break it off.
  options.reconnectWaits = {std::chrono::hours(1)};
  options.reconnectFor = std::chrono::hours(2);
  restartSystemWith(options);
  const std::string& mp3 = Fixtures::get().mp3;
  LoopbackStation station([&](StationClient& client) {
    client.send("ICY 200 OK\r\ncontent-type:audio/mpeg\r\n\r\n" + mp3.substr(0, mp3.size() / 3));
  });
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system_, station.url().c_str(), 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system_, 0, sound, 0, &channel), FMODEX_OK);
  audioengine::Stream* stream = audioengine::hooks::findSound(sound)->stream();
  std::vector<float> heard;
  ASSERT_TRUE(playUntil(heard, [&](const std::vector<float>&) {
    // About one second of audio was sent, so more than two seconds heard means that a good part
    // was silence. With an empty buffer the stream is then waiting for its reconnect.
    return stream->bufferedFrames() == 0 && heard.size() > 2u * kRate;
  }));
  // Runs on its own thread, so that a release stuck in the hour's wait shows up as a failed check.
  std::future<FmodexResult> released = std::async(std::launch::async, [&] { return FMOD_Sound_Release(sound); });
  ASSERT_EQ(released.wait_for(audioengine::net::testing::kPatience), std::future_status::ready);
  EXPECT_EQ(released.get(), FMODEX_OK);
  EXPECT_NE(FMOD_Channel_SetPaused(channel, 1), FMODEX_OK);
}

TEST_F(NetEngineTest, CreateStreamKeepsItsBoundWhenTheNameLookupNeverAnswers) {
  // The resolver may still be blocked in this gate after CreateStream has returned. The lambda
  // holds its own reference, so the gate lives as long as anything waits on it.
  auto answer = std::make_shared<Gate>();
  audioengine::NetOptions options = quick_;
  options.timeout = std::chrono::milliseconds(300);
  options.resolver = [answer](const std::string&, uint16_t) {
    answer->wait();
    return std::vector<audioengine::net::ResolvedAddress>();
  };
  restartSystemWith(options);
  FmodexHandle sound = 12345;
  // A host name is needed to reach the resolver at all. The 300 ms timeout has to cover the lookup
  // too, since the resolver does not return before the gate opens.
  EXPECT_EQ(FMOD_System_CreateStream(system_, "http://stuck-name-server.test/", 0, nullptr, &sound),
            FMODEX_ERR_NETWORK);
  EXPECT_EQ(sound, 0u);
  // Lets the blocked lookup finish; its empty list of addresses no longer matters to anyone.
  answer->open();
}

}  // namespace
