// The engine as shipped: the default (real-time silent) output, and real files opened through
// CreateStream by the decoders, compared with sox's decoding of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// A sound card that is there but refuses to start.
class BrokenDevice : public audioengine::AudioOutput {
 public:
  // The rate differs from the 44.1 kHz of the default output, so the bin where the tone shows up
  // tells which format the engine fell back to.
  audioengine::DeviceFormat format() const override { return {48000, 2}; }
  bool start(Render, Lost) override { return false; }
  void stop() override {}
  int64_t playedFrames() const override { return 0; }
};

// The parameter is true for the broken device and false for the default output. EngineFixture is
// left out on purpose of the subject: no call advances the output by hand, so time has to pass by
// itself.
class RealTimeOutput : public ::testing::TestWithParam<bool> {
 protected:
  // Empty functions take both hooks out again, so that the opener and the factory of one case do
  // not reach the next. It runs even after a failed ASSERT has cut the test short.
  void TearDown() override {
    audioengine::hooks::setStreamOpener({});
    audioengine::hooks::setOutputFactory({});
  }
};

INSTANTIATE_TEST_SUITE_P(DefaultOrBrokenDevice, RealTimeOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "BrokenDevice" : "Default"; });

TEST_P(RealTimeOutput, PositionAndSpectrumAdvanceWithoutADevice) {
  SyntheticSounds sounds;
  sounds.add("tone", Tone{});
  audioengine::hooks::setStreamOpener(sounds.opener());
  if (GetParam()) audioengine::hooks::setOutputFactory([] { return std::make_unique<BrokenDevice>(); });
  FmodexHandle system = 0;
  ASSERT_EQ(FMOD_System_Create(&system), FMODEX_OK);
  ASSERT_EQ(FMOD_System_Init(system, 1, 0, nullptr), FMODEX_OK);
  FmodexHandle sound = 0;
  ASSERT_EQ(FMOD_System_CreateStream(system, "tone", 0, nullptr, &sound), FMODEX_OK);
  FmodexHandle channel = 0;
  ASSERT_EQ(FMOD_System_PlaySound(system, 0, sound, 0, &channel), FMODEX_OK);
  uint32_t ms = 0;
  // Polled with a lower bound rather than an exact value, because playback runs on real time while
  // this thread may wake late.
  EXPECT_TRUE(waitUntil([&] { return FMOD_Channel_GetPosition(channel, &ms, FMODEX_TIMEUNIT_MS) == FMODEX_OK && ms >= 200; }));
  std::vector<float> values(512);
  // A device that will not start gives way to silence in its own format. 1 kHz lies between bins
  // 23 and 24 at 44.1 kHz (43 Hz apart), between 21 and 22 at 48 kHz (47 Hz apart).
  const std::size_t toneBin = GetParam() ? 21 : 23;
  // 1 kHz falls at 23.2 bins at 44.1 kHz and at 21.3 at 48 kHz, so the lower neighbour is the
  // nearer one in both cases. Off a bin's centre a full-scale tone reads below 1.0, hence the
  // loose limit of 0.5.
  EXPECT_TRUE(waitUntil([&] {
    return FMOD_Channel_GetSpectrum(channel, values.data(), 512, 0, 0) == FMODEX_OK && values[toneBin] > 0.5f;
  }));
  ASSERT_EQ(FMOD_System_Close(system), FMODEX_OK);
  ASSERT_EQ(FMOD_System_Release(system), FMODEX_OK);
}

// Leaves the synthetic opener out, so names go to the engine's own file handling, and gives each
// test a scratch folder.
class RealFiles : public EngineFixture {
 protected:
  void SetUp() override {
    Options options;
    options.syntheticSounds = false;
    startSystem(options);
    folder_ = std::filesystem::temp_directory_path() /
              ("engine-files-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The fixture is torn down before the folder is deleted, since some platforms refuse to remove
    // a file that is still open.
    EngineFixture::TearDown();
    std::filesystem::remove_all(folder_);
  }

  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  // ASSERT returns from this function only, so the calling test carries on after a failed command.
  // The check on the number of reference samples then stops it.
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  // Takes the bytes as floats in the machine's own byte order. A file that cannot be opened gives
  // an empty vector, and bytes left over after the last whole float are dropped.
  static std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
  }

  std::filesystem::path folder_;
};

TEST_F(RealFiles, PlaysAWavFileAsSoxDecodesIt) {
  const std::string wav = file("\xd0\xa2\xd0\xbe\xd0\xbd.wav");  // "Тон.wav"
  const std::string reference = file("reference.f32");
  // A quarter of a second at 44100 Hz is 11025 mono frames, the length expected below.
  run("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.25 sine 1000 vol 0.5");
  run("sox '" + wav + "' -t raw -e floating-point -b 32 '" + reference + "'");
  const std::vector<float> expected = readFloats(reference);
  ASSERT_EQ(expected.size(), 11025u);

  const FmodexHandle sound = createStream(wav);
  FmodexTag tag{};
  ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, 0, &tag), FMODEX_OK);
  EXPECT_STREQ(tag.name, "TITLE");
  EXPECT_STREQ(static_cast<const char*>(tag.data), "\xd0\xa2\xd0\xbe\xd0\xbd") << "the file's name stands in";

  const FmodexHandle channel = play(sound);
  // Runs 5359 frames past the end of the 11025, so the silence after the file is captured too.
  advance(16384, sound);
  const std::vector<float> captured = takeCaptured();
  // The output is stereo and interleaved, so mono frame i must appear unchanged at 2i and 2i + 1.
  // The tolerance is about three steps of 16-bit audio, each 1/32768.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(captured[2 * i], expected[i], 1e-4) << "frame " << i;
    ASSERT_NEAR(captured[2 * i + 1], expected[i], 1e-4) << "frame " << i;
  }
  for (std::size_t i = 2 * expected.size(); i < captured.size(); ++i) ASSERT_EQ(captured[i], 0.0f);
  // The position stays at the file's length, although 16384 frames were rendered: 11025 / 44100 s
  // is 250 ms.
  EXPECT_EQ(position(channel), 11025u);
  EXPECT_EQ(position(channel, FMODEX_TIMEUNIT_MS), 250u);
}

TEST_F(RealFiles, MissingAndUndecodableFilesFailCleanly) {
  const std::string garbage = file("noise.mp3");
  // This byte repeated never gives the eleven set bits in a row that start an MPEG frame, so the
  // extension alone must not get the file accepted.
  std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
  const std::vector<std::pair<std::string, FmodexResult>> cases = {
      {file("missing.wav"), FMODEX_ERR_FILE_NOT_FOUND},
      {folder_.string(), FMODEX_ERR_FILE_NOT_FOUND},
      {garbage, FMODEX_ERR_UNSUPPORTED_FORMAT},
      {"", FMODEX_ERR_FILE_NOT_FOUND},
  };
  for (const auto& [name, expected] : cases) {
    // Starts as a non-zero value to prove that a failed open sets the handle to 0 rather than
    // leaving it alone.
    FmodexHandle sound = 0xA5A5A5A5u;
    EXPECT_EQ(FMOD_System_CreateStream(system_, name.c_str(), 0, nullptr, &sound), expected) << name;
    EXPECT_EQ(sound, 0u) << name;
  }
}

}  // namespace
}  // namespace enginetest
