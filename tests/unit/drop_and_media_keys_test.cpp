// A file dropped on the window and the media keys, as the player's event loop receives them.
#include <algorithm>

#include "playback_commands.h"
#include "player.h"
#include "player_fixture.h"

namespace {

using fake_toolkit::world;
using toolkit::MediaCommand;

class DropAndMediaKeysTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    state.system = 5;
  }
  // The engine calls of Play with a file chosen in the Open dialog, on a player of its own.
  std::vector<std::string> callsOfOpenAndPlay(const std::string& path) {
    script().streams = {21};
    script().channels = {31};
    zvonlet::PlayerState other;
    other.system = 5;
    world().dialogResult = path;
    zvonlet::open(other);
    calls().clear();
    zvonlet::play(other);
    std::vector<std::string> made = calls();
    calls().clear();
    return made;
  }
  void playSomething() {
    script().streams = {21};
    script().channels = {31};
    zvonlet::play(state);
    calls().clear();
  }
};

TEST_F(DropAndMediaKeysTest, ADroppedFileIsStoredAndPlayedAsOpenAndPlayDo) {
  script().tagCount = 2;
  script().tags = {{0, {"Title"}}, {1, {"Artist"}}};
  const std::vector<std::string> expected = callsOfOpenAndPlay("C:\\music\\song.mp3");
  script().streams = {21};
  script().channels = {31};

  zvonlet::playDroppedFile(state, "C:\\music\\song.mp3");

  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(state.fileName, "C:\\music\\song.mp3");
  EXPECT_EQ(state.sound, 21u);
  EXPECT_EQ(state.channel, 31u);
  EXPECT_EQ(text(zvonlet::TitleLabel), "Artist        Title");
  // The drop shows no dialog: the one shown is the reference run's.
  EXPECT_EQ(world().dialogsShown.size(), 1u);
}

TEST_F(DropAndMediaKeysTest, ASecondDropReplacesTheFirstAndPlayPlaysTheDroppedName) {
  script().streams = {21, 22, 23};
  script().channels = {31, 32, 33};
  zvonlet::playDroppedFile(state, "C:\\a.mp3");
  zvonlet::playDroppedFile(state, "C:\\b.ogg");
  EXPECT_EQ(std::count(calls().begin(), calls().end(), "FMOD_System_CreateStream(5, \"C:\\b.ogg\", 0, null, out)"), 1);
  EXPECT_EQ(state.sound, 22u);
  EXPECT_TRUE(std::find(calls().begin(), calls().end(), "FMOD_Sound_Release(21)") != calls().end());
  calls().clear();
  zvonlet::play(state);
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, \"C:\\b.ogg\", 0, null, out)");
}

TEST_F(DropAndMediaKeysTest, ADroppedNameTooLongForTheDialogIsStoredEmptyAsTheDialogWouldGiveIt) {
  const std::string fits(toolkit::kFileNameBufferSize - 1, 'a');
  zvonlet::playDroppedFile(state, fits);
  EXPECT_EQ(state.fileName, fits);
  calls().clear();
  zvonlet::playDroppedFile(state, std::string(toolkit::kFileNameBufferSize, 'a'));
  EXPECT_EQ(state.fileName, "");
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, \"\", 0, null, out)");
}

TEST_F(DropAndMediaKeysTest, PlayPauseBeforeAnythingPlayedPlaysTheStoredName) {
  world().dialogResult = "C:\\a.mp3";
  zvonlet::open(state);
  script().streams = {21};
  script().channels = {31};
  zvonlet::mediaCommand(state, MediaCommand::PlayPause);
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, \"C:\\a.mp3\", 0, null, out)");
  EXPECT_EQ(state.channel, 31u);
  EXPECT_EQ(state.paused, 0);
}

TEST_F(DropAndMediaKeysTest, PlayPauseBeforeAnyOpenPlaysAsPlayDoesWithNoName) {
  zvonlet::mediaCommand(state, MediaCommand::PlayPause);
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, null, 0, null, out)");
  EXPECT_EQ(state.paused, 0);
}

TEST_F(DropAndMediaKeysTest, PlayPauseTogglesThePauseAsThePauseButtonDoes) {
  playSomething();
  zvonlet::mediaCommand(state, MediaCommand::PlayPause);
  zvonlet::mediaCommand(state, MediaCommand::PlayPause);
  EXPECT_EQ(calls(), (std::vector<std::string>{"FMOD_Channel_SetPaused(31, 1)", "FMOD_Channel_SetPaused(31, 0)"}));
  EXPECT_EQ(state.paused, 0);
}

TEST_F(DropAndMediaKeysTest, PlayResumesOnlyWhatIsPausedAndPausePausesOnlyWhatPlays) {
  playSomething();
  zvonlet::mediaCommand(state, MediaCommand::Play);
  EXPECT_TRUE(calls().empty());
  zvonlet::mediaCommand(state, MediaCommand::Pause);
  zvonlet::mediaCommand(state, MediaCommand::Pause);
  EXPECT_EQ(calls(), std::vector<std::string>{"FMOD_Channel_SetPaused(31, 1)"});
  calls().clear();
  zvonlet::mediaCommand(state, MediaCommand::Play);
  zvonlet::mediaCommand(state, MediaCommand::Play);
  EXPECT_EQ(calls(), std::vector<std::string>{"FMOD_Channel_SetPaused(31, 0)"});
  EXPECT_EQ(state.paused, 0);
}

TEST_F(DropAndMediaKeysTest, PauseBeforeAnythingPlayedDoesNothingAndPlayPlays) {
  zvonlet::mediaCommand(state, MediaCommand::Pause);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(state.paused, 0);
  zvonlet::mediaCommand(state, MediaCommand::Play);
  EXPECT_EQ(calls().front(), "FMOD_System_CreateStream(5, null, 0, null, out)");
}

TEST_F(DropAndMediaKeysTest, StopStopsAsTheStopButtonDoes) {
  playSomething();
  zvonlet::mediaCommand(state, MediaCommand::Stop);
  EXPECT_EQ(calls(), std::vector<std::string>{"FMOD_Channel_Stop(31)"});
  EXPECT_EQ(state.paused, 0);
}

// The whole player, its event loop handing the drop and the media keys to their handlers.
using DropAndMediaKeysLoopTest = FakesTest;

TEST_F(DropAndMediaKeysLoopTest, TheEventLoopPlaysADropAndPausesAndStopsOnMediaKeys) {
  script().system = 5;
  script().streams = {21};
  script().channels = {31};
  world().events = {fake_toolkit::dropEvent("C:\\drop.wav"), fake_toolkit::mediaEvent(MediaCommand::PlayPause),
                    fake_toolkit::mediaEvent(MediaCommand::Stop)};
  EXPECT_EQ(zvonlet::runPlayer(), 0);
  std::vector<std::string> commands;
  for (const std::string& call : calls()) {
    if (call.find("CreateStream") != std::string::npos || call.find("SetPaused") != std::string::npos ||
        call.find("Channel_Stop") != std::string::npos)
      commands.push_back(call);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"FMOD_System_CreateStream(5, \"C:\\drop.wav\", 0, null, out)",
                                                "FMOD_Channel_SetPaused(31, 1)", "FMOD_Channel_Stop(31)"}));
}

}  // namespace
