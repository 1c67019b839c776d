#include <gtest/gtest.h>

#include "engine.h"
#include "fake_engine.h"

namespace {

class EngineBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_engine::reset(); }
  void TearDown() override { engine::UnloadEngine(); }
};

TEST_F(EngineBindingTest, DecoratedNameCountsFourBytesPerArgument) {
  EXPECT_EQ(engine::decoratedName("FMOD_Channel_Stop", 1), "_FMOD_Channel_Stop@4");
  EXPECT_EQ(engine::decoratedName("FMOD_System_CreateStream", 5), "_FMOD_System_CreateStream@20");
}

TEST_F(EngineBindingTest, PassesArgumentsInOrderAndReturnsTheEngineResult) {
  engine::LoadEngine();
  fake_engine::script().result = 36;
  uint32_t sound = 0;
  EXPECT_EQ(engine::callEngine("FMOD_System_CreateStream", 7u, "a.mp3", 0, nullptr, &sound), 36);
  EXPECT_EQ(engine::callEngine("FMOD_Channel_SetVolume", 9u, 0.25f), 36);
  EXPECT_EQ(fake_engine::calls(), (std::vector<std::string>{"FMOD_System_CreateStream(7, \"a.mp3\", 0, null, out)",
                                                              "FMOD_Channel_SetVolume(9, 0.25)"}));
}

TEST_F(EngineBindingTest, WithoutALibraryNothingIsCalledAndTheResultIsZero) {
  engine::LoadEngineFrom("/nonexistent/fmodex.so");
  fake_engine::script().result = 36;
  EXPECT_EQ(engine::callEngine("FMOD_Channel_Stop", 1u), 0);
  EXPECT_TRUE(fake_engine::calls().empty());
}

TEST_F(EngineBindingTest, AnOperationTheLibraryDoesNotExportIsNotCalled) {
  engine::LoadEngine();
  fake_engine::script().result = 36;
  EXPECT_EQ(engine::callEngine("FMOD_System_GetVersion", 1u), 0);
  EXPECT_TRUE(fake_engine::calls().empty());
}

TEST_F(EngineBindingTest, LooksTheOperationUpAtEveryCall) {
  engine::LoadEngine();
  engine::callEngine("FMOD_Channel_Stop", 1u);
  engine::UnloadEngine();
  engine::callEngine("FMOD_Channel_Stop", 2u);
  engine::LoadEngine();
  engine::callEngine("FMOD_Channel_Stop", 3u);
  EXPECT_EQ(fake_engine::calls(), (std::vector<std::string>{"FMOD_Channel_Stop(1)", "FMOD_Channel_Stop(3)"}));
}

}  // namespace
