// The pieces under the API whose faults the API tests would only show indirectly: resampling
// across block edges, channel folding, ring wrap-around, handle reuse, file reading.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "api/handle_table.h"
#include "base/tag_list.h"
#include "output/device_lead.h"
#include "output/fade_in.h"
#include "platform/file_byte_source.h"
#include "playback/channel_mapping.h"
#include "playback/format_converter.h"
#include "playback/pcm_ring.h"
#include "sources/stream_opener.h"

namespace audioengine {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The product is worked out from left to right in double, so i / rate never becomes an integer
// division that would flatten the wave.
std::vector<float> sine(double frequency, int rate, std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(std::sin(2 * kPi * frequency * i / rate));
  return samples;
}

TEST(FormatConverter, ResamplesInBlocksAsInOneGo) {
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{22050, 44100}, {48000, 44100}, {8000, 44100}, {96000, 48000}}) {
    // As many input frames as the rate has in a second: one second of sound, so the output should
    // come to about `to` frames.
    const std::vector<float> input = sine(440.0, from, static_cast<std::size_t>(from));
    FormatConverter whole(to, 1);
    std::vector<float> expected;
    whole.convert(input.data(), input.size(), 1, from, expected);

    FormatConverter blocks(to, 1);
    // The blocks all go into this one vector. Its size can match the single run only if convert
    // appends to what is there, and its samples only if the converter carries its place between
    // input frames from call to call.
    std::vector<float> got;
    // Uneven block sizes, down to single frames.
    for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size % 997 + 1) {
      // Sizes grow by one each turn and the last block is cut to what is left. For 8000 frames the
      // 126th block starts at 7875 and gets 125 frames instead of 126.
      const std::size_t count = std::min(size, input.size() - at);
      blocks.convert(input.data() + at, count, 1, from, got);
    }
    // Fatal on a mismatch, since the loop below indexes expected by the size of got.
    ASSERT_EQ(got.size(), expected.size()) << from << " -> " << to;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-5) << from << " -> " << to << " at " << i;

    // One second in is one second out (less the output frames after the last input frame, which
    // wait for the next block), and the tone keeps its pitch.
    EXPECT_NEAR(static_cast<double>(got.size()), to, static_cast<double>(to) / from + 1) << from << " -> " << to;
    // This compares with an ideal sine, not with another run of the converter, so it allows 0.02
    // where the block check allows 1e-5. Every seventh sample is enough to notice a drift in
    // pitch.
    for (std::size_t i = 0; i < got.size(); i += 7) {
      ASSERT_NEAR(got[i], std::sin(2 * kPi * 440.0 * i / to), 0.02) << from << " -> " << to << " at " << i;
    }
  }
}

TEST(ChannelMapping, FoldsAndSpreadsChannels) {
  struct Case {
    int in;
    int out;
    std::vector<float> input;
    std::vector<float> expected;
  };
  // Each case is a single frame. Folding to stereo averages the even inputs to the left and the
  // odd ones to the right: of six, (0.1 + 0.3 + 0.5) / 3 = 0.3 and (0.2 + 0.4 + 0.6) / 3 = 0.4; of
  // three, the right side is the middle input alone. Spreading to six repeats the pair.
  const std::vector<Case> cases = {
      {1, 2, {0.5f}, {0.5f, 0.5f}},
      {2, 1, {0.2f, 0.6f}, {0.4f}},
      {2, 2, {0.2f, 0.6f}, {0.2f, 0.6f}},
      {6, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {0.3f, 0.4f}},
      {3, 2, {0.2f, 0.4f, 0.6f}, {0.4f, 0.4f}},
      {2, 6, {0.1f, 0.2f}, {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.expected.size());
    mapChannels(c.input.data(), c.in, out.data(), c.out, 1);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.in << " -> " << c.out;
  }
}

TEST(PcmRing, KeepsOrderAcrossTheWrapAndRefusesOverflow) {
  for (const std::size_t capacity : {std::size_t{8}, std::size_t{7}}) {  // a power of two, and not
    SCOPED_TRACE(capacity);
    PcmRing ring(capacity, 2);
    EXPECT_EQ(ring.capacityFrames(), capacity);
    std::vector<float> in(40);
    // Each sample's value is its own index, so stereo frame f holds 2f and 2f + 1 and a lost or
    // swapped frame shows at once.
    std::iota(in.begin(), in.end(), 0.0f);
    EXPECT_EQ(ring.write(in.data(), 6), 6u);
    std::vector<float> out(40, -1.0f);
    // Leaves frames 4 and 5 in the ring, with the read position away from the start so that the
    // next write has to wrap.
    EXPECT_EQ(ring.read(out.data(), 4), 4u);
    // What fits after frame 5 runs to the end of the buffer and wraps to its start.
    EXPECT_EQ(ring.write(in.data() + 12, 10), capacity - 2) << "only the free frames are taken";
    EXPECT_EQ(ring.readableFrames(), capacity);
    EXPECT_EQ(ring.read(out.data(), 10), capacity);
    // Frames 0 to 3 are gone, so the first sample is frame 4's left one, 8. The run goes on
    // without a gap over the join between the two writes.
    for (std::size_t i = 0; i < 2 * capacity; ++i) ASSERT_EQ(out[i], 8.0f + static_cast<float>(i)) << i;
    // Ten frames were asked for and fewer delivered: the output past them must stay untouched.
    EXPECT_EQ(out[2 * capacity], -1.0f);
    EXPECT_EQ(ring.readableFrames(), 0u);
  }
}

TEST(FadeIn, RampsTheFirstFramesOfEveryChannelUpFromSilenceAndLeavesTheRest) {
  struct Case {
    std::size_t frames;
    int channels;
  };
  for (const Case c : {Case{1000, 2}, Case{1000, 1}, Case{100, 2}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.channels));
    std::vector<float> frames(c.frames * static_cast<std::size_t>(c.channels), 0.5f);
    fadeIn(frames.data(), c.frames, c.channels);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::size_t frame = i / static_cast<std::size_t>(c.channels);
      // The ramp counts from one: the first frame already has a gain of 1 / kFadeInFrames, and
      // frame kFadeInFrames - 1 reaches full level. All channels of a frame share one gain.
      const float gain = frame < kFadeInFrames ? static_cast<float>(frame + 1) / kFadeInFrames : 1.0f;
      ASSERT_FLOAT_EQ(frames[i], 0.5f * gain) << "sample " << i;
    }
  }
}

TEST(DeviceLead, TopsUpOnceAQuarterHasPlayedAndDoublesAfterALateWakeUpUpToTheBuffer) {
  DeviceLead lead(400, 1000);
  EXPECT_EQ(lead.startFill(), 400u);
  struct Step {
    uint32_t queued;
    uint32_t rendered;
  };
  // On time: nothing while more than three quarters are queued, then back up to the lead; the
  // repeats show that nothing grows it. Late: under a quarter left, and each time the lead
  // doubles, until the buffer's 1000 frames.
  for (const Step step : {Step{350, 0}, Step{301, 0}, Step{300, 100}, Step{150, 250}, Step{100, 300},
                          Step{300, 100}, Step{99, 701}, Step{601, 0}, Step{600, 200}, Step{0, 1000},
                          Step{0, 1000}, Step{800, 0}, Step{750, 250}}) {
    SCOPED_TRACE(std::to_string(step.queued) + " queued");
    // What is rendered is the lead less what is queued. At 100 queued, exactly a quarter, the lead
    // is still 400 and 300 are rendered; at 99 it becomes 800, hence 701. From then on the top-up
    // starts at 600 queued, and once the lead is 1000, at 750.
    EXPECT_EQ(lead.framesToRender(step.queued), step.rendered);
  }
  // The grown lead is kept for the next start and does not fall back to 400.
  EXPECT_EQ(lead.startFill(), 1000u);
}

TEST(HandleTable, ReusedSlotsGetNewHandles) {
  HandleTable<int> table(HandleKind::Sound);
  const uint32_t first = table.add(1);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(table.remove(first));
  const uint32_t second = table.add(2);
  EXPECT_NE(second, first);
  // The old handle must not reach the value added after it was removed, or a caller's stale handle
  // would act on someone else's entry.
  EXPECT_EQ(table.find(first), nullptr);
  ASSERT_NE(table.find(second), nullptr);
  EXPECT_EQ(*table.find(second), 2);
  EXPECT_FALSE(table.remove(first));
  HandleTable<int> channels(HandleKind::Channel);
  EXPECT_EQ(channels.find(second), nullptr) << "a sound handle is no channel";
}

TEST(TagList, AStationTitleChangingAllDayDoesNotGrowTheList) {
  TagList tags;
  tags.update({TagType::Shoutcast, "StreamTitle", "First"});
  TagList::View first{};
  // Taken before the updates, so this text has to outlive 2000 replacements of its tag.
  ASSERT_TRUE(tags.get(0, first));
  const int64_t heapBefore = static_cast<int64_t>(mallinfo2().uordblks);
  for (int i = 0; i < 2000; ++i) tags.update({TagType::Shoutcast, "StreamTitle", std::to_string(i) + std::string(4000, 't')});
  // Signed, so that a heap that shrank gives a negative number instead of a huge one. Keeping all
  // the titles would cost about 8 MB, well over the limit of 1 MiB.
  const int64_t grown = static_cast<int64_t>(mallinfo2().uordblks) - heapBefore;
  EXPECT_LT(grown, 1 << 20) << "titles nobody read were kept";
  EXPECT_STREQ(first.data, "First") << "a text handed out stays valid";
  TagList::View last{};
  ASSERT_TRUE(tags.get(0, last));
  EXPECT_EQ(last.data, "1999" + std::string(4000, 't'));
  EXPECT_TRUE(last.updated);
  EXPECT_EQ(tags.count(), 1u);
}

class FileByteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and the fixture's address go into the name to keep runs that share the temporary
    // folder apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("engine-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(FileByteSourceTest, ReadsSeeksAndCloses) {
  const std::string path = (folder_ / "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.bin").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << "0123456789";
  std::unique_ptr<ByteSource> source = openFileByteSource(path);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->size(), 10);
  EXPECT_TRUE(source->seekable());
  char buffer[16] = {};
  EXPECT_EQ(source->read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  ASSERT_TRUE(source->seek(8));
  EXPECT_EQ(source->tell(), 8);
  // From offset 8 only two bytes are left: a short read first, then 0 for the end.
  EXPECT_EQ(source->read(buffer, 16), 2u);
  EXPECT_EQ(source->read(buffer, 16), 0u);
  // Back to the start, so that the empty read after close comes from closing and not from the end
  // of the file.
  ASSERT_TRUE(source->seek(0));
  source->close();
  EXPECT_EQ(source->read(buffer, 16), 0u) << "a closed source reads nothing";
}

TEST_F(FileByteSourceTest, MissingFilesAndFoldersDoNotOpen) {
  EXPECT_EQ(openFileByteSource((folder_ / "missing.wav").string()), nullptr);
  // POSIX systems let a directory be opened for reading, so a folder needs a refusal of its own.
  EXPECT_EQ(openFileByteSource(folder_.string()), nullptr);
  EXPECT_EQ(openFileByteSource(""), nullptr);
}

TEST(TitleFromPath, DropsFolderAndExtension) {
  // Both separators count, even mixed in one path. Only the last extension goes, a leading dot
  // starts a name and not an extension, and a dot in a folder's name is no extension either.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Music\\Song.mp3", "Song"},       {"/home/u/a.b.flac", "a.b"}, {"Song", "Song"},
      {"C:\\Music/Mixed\\x.ogg", "x"},       {".hidden", ".hidden"},      {"dir.v2\\noext", "noext"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(titleFromPath(path), title) << path;
}

}  // namespace
}  // namespace audioengine
