#include <algorithm>

#include "playback_commands.h"
#include "player_fixture.h"

namespace {

using fake_toolkit::world;

class PlaybackCommandsTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    state.system = 5;
  }
  void chooseFile(const std::string& path) {
    world().dialogResult = path;
    zvonlet::open(state);
  }
};

const std::string kStationUrl = "http://" ZVONLET_STATION_HOST ":8000/";

TEST_F(PlaybackCommandsTest, OpenSuggestsTheClipboardTextAndStoresTheChoice) {
  world().clipboard = "C:\\music\\old.mp3";
  chooseFile("C:\\music\\new.mp3");
  ASSERT_EQ(world().dialogsShown.size(), 1u);
  const toolkit::OpenFileDialog& dialog = world().dialogsShown[0];
  EXPECT_EQ(dialog.title, "Choose a soundfile");
  EXPECT_EQ(dialog.suggestedFile, "C:\\music\\old.mp3");
  EXPECT_EQ(dialog.filterDescription, "*.*");
  EXPECT_EQ(dialog.filterPattern, "*.*");
  EXPECT_EQ(state.fileName, "C:\\music\\new.mp3");
  EXPECT_TRUE(calls().empty());
}

TEST_F(PlaybackCommandsTest, OpenDropsAClipboardTextThatDoesNotFitTheDialogBuffer) {
  const struct {
    std::size_t length;
    bool suggested;
  } cases[] = {{259, true}, {260, false}, {5000, false}};
  for (const auto& c : cases) {
    world().clipboard = std::string(c.length, 'a');
    chooseFile("");
    EXPECT_EQ(world().dialogsShown.back().suggestedFile, c.suggested ? world().clipboard : "") << c.length;
  }
}

TEST_F(PlaybackCommandsTest, ACancelledOpenForgetsThePreviousChoice) {
  chooseFile("C:\\a.mp3");
  chooseFile("");
  EXPECT_EQ(state.fileName, "");
}

TEST_F(PlaybackCommandsTest, PlayStartsTheChosenFileAtTheSliderVolumeAndShowsArtistAndTitle) {
  chooseFile("C:\\music\\song.mp3");
  fake_toolkit::control(zvonlet::VolumeSlider)->position = 30;
  script().streams = {21};
  script().channels = {31};
  script().tagCount = 3;
  script().tags = {{0, {"Title"}}, {1, {"Artist"}}, {2, {"Album"}}};

  zvonlet::play(state);

  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "FMOD_System_CreateStream(5, \"C:\\music\\song.mp3\", 0, null, out)",
                         "FMOD_System_PlaySound(5, 0, 21, 0, out)",
                         "FMOD_Channel_SetVolume(31, 0.300000012)",
                         "FMOD_Sound_GetNumTags(21, out, null)",
                         "FMOD_Sound_GetTag(21, null, 0, out)",
                         "FMOD_Sound_GetTag(21, null, 1, out)",
                         "FMOD_Sound_GetTag(21, null, 2, out)",
                         "FMOD_Sound_GetTag(21, null, 0, out)",
                         "FMOD_Sound_GetTag(21, null, 1, out)",
                     }));
  EXPECT_EQ(fake_engine::volumesSet(), std::vector<float>{0.3f});
  EXPECT_EQ(state.sound, 21u);
  EXPECT_EQ(state.channel, 31u);
  EXPECT_EQ(text(zvonlet::TitleLabel), "Artist        Title");
  EXPECT_EQ(text(zvonlet::VolumeLabel), "50");
  EXPECT_EQ(state.channelVolume, 0.0f);
}

TEST_F(PlaybackCommandsTest, PlayWithoutAFilePassesNullOrEmptyAndLeavesTheTitle) {
  fake_toolkit::control(zvonlet::TitleLabel)->text = "before";
  zvonlet::play(state);
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, null, 0, null, out)");

  calls().clear();
  chooseFile("");
  zvonlet::play(state);
  EXPECT_EQ(calls(), (std::vector<std::string>{"FMOD_System_CreateStream(5, \"\", 0, null, out)",
                                                 "FMOD_System_PlaySound(5, 0, 0, 0, out)",
                                                 "FMOD_Channel_SetVolume(0, 0.5)"}));
  EXPECT_EQ(text(zvonlet::TitleLabel), "before");
}

TEST_F(PlaybackCommandsTest, ANewStreamTakesOverAndTheOneItReplacesIsReleased) {
  chooseFile("C:\\a.mp3");
  script().streams = {21, 22};
  script().channels = {31, 32};
  zvonlet::play(state);
  calls().clear();
  zvonlet::play(state);
  EXPECT_EQ(state.sound, 22u);
  EXPECT_EQ(state.channel, 32u);
  EXPECT_EQ(std::vector<std::string>(calls().begin(), calls().begin() + 4),
            (std::vector<std::string>{"FMOD_System_CreateStream(5, \"C:\\a.mp3\", 0, null, out)",
                                      "FMOD_System_PlaySound(5, 0, 22, 0, out)",
                                      "FMOD_Channel_SetVolume(32, 0.5)", "FMOD_Sound_Release(21)"}));
}

TEST_F(PlaybackCommandsTest, AStreamIsNotReleasedWhenNothingNewReplacesIt) {
  const struct {
    const char* what;
    std::deque<uint32_t> streams;
  } cases[] = {
      {"the open failed and wrote 0", {21, 0}},
      {"the engine handed out the same handle", {21, 21}},
      {"the engine wrote nothing", {21}},
  };
  auto made = [](const char* operation) {
    return std::count_if(calls().begin(), calls().end(),
                         [operation](const std::string& call) { return call.rfind(operation, 0) == 0; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls().clear();
    state.sound = 0;
    script().streams = c.streams;
    zvonlet::playStation(state);
    zvonlet::playStation(state);
    EXPECT_EQ(made("FMOD_System_CreateStream("), 2);
    EXPECT_EQ(made("FMOD_Sound_Release("), 0);
  }
}

TEST_F(PlaybackCommandsTest, StationPlaysThePresetAddressAndShowsNameAndGenre) {
  script().streams = {21};
  script().channels = {31};
  script().tags = {{2, {"Radio Zvon"}}, {3, {"Jazz"}}};
  zvonlet::playStation(state);
  EXPECT_EQ(state.stationUrl, kStationUrl);
  EXPECT_EQ(calls()[0], "FMOD_System_CreateStream(5, \"" + kStationUrl + "\", 0, null, out)");
  EXPECT_EQ(calls().back(), "FMOD_Sound_GetTag(21, null, 2, out)");
  EXPECT_EQ(text(zvonlet::TitleLabel), "Radio Zvon        Jazz");
}

TEST_F(PlaybackCommandsTest, TagsTheEngineDoesNotDeliverShowAsEmpty) {
  // Without the cleared record, tag 0 would show what the read of tag 1 left in it.
  script().tagCount = 2;
  script().tags = {{1, {"Artist"}}};
  chooseFile("C:\\a.mp3");
  zvonlet::play(state);
  EXPECT_EQ(text(zvonlet::TitleLabel), "Artist        ");

  script() = {};
  zvonlet::playStation(state);
  EXPECT_EQ(text(zvonlet::TitleLabel), "        ");
}

TEST_F(PlaybackCommandsTest, TagTextIsBoundedByItsLengthAndItsFirstZeroByte) {
  const struct {
    fake_engine::TagScript tag;
    std::string shown;
  } cases[] = {
      {{"abc"}, "abc"},
      {{std::string("ab\0cd", 5)}, "ab"},
      {{"abcdef", 3u}, "abc"},
      {{"abc", 0u}, ""},
      {{"abc", 0x80000000u}, ""},
      {{"abc", 0xFFFFFFFFu}, ""},
      {{"abc", std::nullopt, true}, ""},
      {{"\xC8\xE2\xE0\xED"}, "\xC8\xE2\xE0\xED"},  // Windows-1251 bytes pass unchanged
  };
  for (const auto& c : cases) {
    script().tags = {{0, c.tag}};
    zvonlet::showTagTitle(state, 0, 1);
    EXPECT_EQ(state.titleTail, c.shown) << c.tag.bytes;
  }
}

TEST_F(PlaybackCommandsTest, TheTagCountKeepsItsValueWhenTheEngineDoesNotWriteIt) {
  state.tagCount = 2;
  zvonlet::showTagTitle(state, 0, 1);
  EXPECT_EQ(state.tagCount, 2);
  EXPECT_EQ(calls().size(), 1u + 2u + 2u);
}

TEST_F(PlaybackCommandsTest, StopStopsTheCurrentChannel) {
  state.channel = 31;
  zvonlet::stop(state);
  EXPECT_EQ(calls(), std::vector<std::string>{"FMOD_Channel_Stop(31)"});
}

TEST_F(PlaybackCommandsTest, PauseTogglesAndPlayDoesNotResetIt) {
  state.channel = 31;
  zvonlet::pause(state);  // nothing plays yet, the toggle still flips
  script().channels = {32};
  zvonlet::play(state);
  calls().clear();
  zvonlet::pause(state);
  zvonlet::pause(state);
  EXPECT_EQ(calls(), (std::vector<std::string>{"FMOD_Channel_SetPaused(32, 0)", "FMOD_Channel_SetPaused(32, 1)"}));
  EXPECT_EQ(state.paused, 1);
}

}  // namespace
