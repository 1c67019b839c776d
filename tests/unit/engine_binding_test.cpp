#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_binding.h"
#include "engine_export.h"
#include "fake_engine.h"

namespace {

// What may be passed to a stdcall export without unbalancing the stack, decided at compile time.
static_assert(engine::kIsOneStackSlot<int32_t> && engine::kIsOneStackSlot<uint32_t>);
static_assert(engine::kIsOneStackSlot<float>);
static_assert(engine::kIsOneStackSlot<const char*> && engine::kIsOneStackSlot<engine::EngineTag*>);
static_assert(!engine::kIsOneStackSlot<double> && !engine::kIsOneStackSlot<int64_t>);
static_assert(!engine::kIsOneStackSlot<bool> && !engine::kIsOneStackSlot<int16_t>);

class EngineBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_engine::reset(); }
  void TearDown() override { engine::UnloadEngine(); }

  struct Operation {
    std::function<engine::Result()> call;
    std::string line;  // as the fake engine records it
  };

  // Every typed operation once, with what it passes.
  std::vector<Operation> everyOperation() {
    return {
        {[this] { return engine::createSystem(&handle); }, "FMOD_System_Create(out)"},
        {[] { return engine::initSystem(0xFFFFFFFFu); }, "FMOD_System_Init(4294967295, 1, 0, null)"},
        {[this] { return engine::createStream(7, "a.mp3", &handle); },
         "FMOD_System_CreateStream(7, \"a.mp3\", 0, null, out)"},
        {[this] { return engine::createStream(7, nullptr, &handle); }, "FMOD_System_CreateStream(7, null, 0, null, out)"},
        {[this] { return engine::playSound(7, 21, &handle); }, "FMOD_System_PlaySound(7, 0, 21, 0, out)"},
        {[] { return engine::setVolume(9, 0.3f); }, "FMOD_Channel_SetVolume(9, 0.300000012)"},
        {[this] { return engine::getVolume(9, &volume); }, "FMOD_Channel_GetVolume(9, out)"},
        {[] { return engine::setPaused(9, true); }, "FMOD_Channel_SetPaused(9, 1)"},
        {[] { return engine::setPaused(9, false); }, "FMOD_Channel_SetPaused(9, 0)"},
        {[] { return engine::stopChannel(9); }, "FMOD_Channel_Stop(9)"},
        {[this] { return engine::getSpectrum(9, spectrum.data()); }, "FMOD_Channel_GetSpectrum(9, out, 512, 0, 0)"},
        {[this] { return engine::getPositionMs(9, &position); }, "FMOD_Channel_GetPosition(9, out, 1)"},
        {[this] { return engine::getTagCount(21, &tagCount); }, "FMOD_Sound_GetNumTags(21, out, null)"},
        {[this] { return engine::getTag(21, 3, &tag); }, "FMOD_Sound_GetTag(21, null, 3, out)"},
        {[] { return engine::releaseSound(21); }, "FMOD_Sound_Release(21)"},
        {[] { return engine::closeSystem(7); }, "FMOD_System_Close(7)"},
        {[] { return engine::releaseSystem(7); }, "FMOD_System_Release(7)"},
    };
  }

  void scriptEveryOutValue() {
    fake_engine::Script& script = fake_engine::script();
    script.system = 5;
    script.volume = 0.75f;
    script.position = 1234;
    script.tagCount = 4;
    script.spectrum = {0.5f};
    script.tags = {{3, {"Jazz"}}};
  }

  engine::Handle handle = 77;
  float volume = -1.0f;
  uint32_t position = 77;
  int32_t tagCount = 77;
  engine::EngineTag tag{};
  std::vector<float> spectrum = std::vector<float>(engine::kSpectrumValueCount, -1.0f);
};

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST_F(EngineBindingTest, DecoratedNameCountsFourBytesPerArgument) {
  EXPECT_EQ(engine::decoratedName("FMOD_Channel_Stop", 1), "_FMOD_Channel_Stop@4");
  EXPECT_EQ(engine::decoratedName("FMOD_System_CreateStream", 5), "_FMOD_System_CreateStream@20");
}

TEST(EngineExportLookup, TriesThePlainNameThenTheDecoratedName) {
  const struct {
    const char* what;
    std::vector<std::string> exported;
    std::vector<std::string> asked;
    const char* found;  // null: nothing
  } cases[] = {
      {"plain only", {"FMOD_Channel_Stop"}, {"FMOD_Channel_Stop"}, "FMOD_Channel_Stop"},
      {"decorated only", {"_FMOD_Channel_Stop@4"}, {"FMOD_Channel_Stop", "_FMOD_Channel_Stop@4"}, "_FMOD_Channel_Stop@4"},
      {"both", {"_FMOD_Channel_Stop@4", "FMOD_Channel_Stop"}, {"FMOD_Channel_Stop"}, "FMOD_Channel_Stop"},
      {"neither", {"FMOD_Channel_Stop@4", "_FMOD_Channel_Stop@8"}, {"FMOD_Channel_Stop", "_FMOD_Channel_Stop@4"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, int> symbols;
    for (const std::string& name : c.exported) symbols[name] = 0;
    std::vector<std::string> asked;
    auto findSymbol = [&](const char* name) -> void* {
      asked.push_back(name);
      auto found = symbols.find(name);
      return found == symbols.end() ? nullptr : &found->second;
    };
    void* entry = engine::findExport(findSymbol, "FMOD_Channel_Stop", 1);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(entry, c.found ? &symbols.at(c.found) : nullptr);
  }
}

TEST_F(EngineBindingTest, EveryOperationPassesItsArgumentsInOrderAndReturnsTheEngineResult) {
  engine::LoadEngine();
  fake_engine::script().result = 36;
  for (const Operation& operation : everyOperation()) {
    SCOPED_TRACE(operation.line);
    fake_engine::calls().clear();
    EXPECT_EQ(operation.call(), 36);
    EXPECT_EQ(fake_engine::calls(), std::vector<std::string>{operation.line});
  }
}

TEST_F(EngineBindingTest, TheVolumeReachesTheEngineBitExact) {
  engine::LoadEngine();
  const float volumes[] = {0.3f, std::nextafter(0.5f, 1.0f), 1.0f, -0.0f, 1e-40f};
  for (float passed : volumes) engine::setVolume(9, passed);
  ASSERT_EQ(fake_engine::volumesSet().size(), std::size(volumes));
  for (std::size_t i = 0; i < std::size(volumes); ++i) {
    EXPECT_EQ(bitsOf(fake_engine::volumesSet()[i]), bitsOf(volumes[i])) << volumes[i];
  }
}

TEST_F(EngineBindingTest, WhatTheEngineWritesReachesTheCaller) {
  engine::LoadEngine();
  scriptEveryOutValue();
  for (const Operation& operation : everyOperation()) operation.call();
  EXPECT_EQ(handle, 5u);  // createSystem wrote it; the streams and channels left it
  EXPECT_EQ(volume, 0.75f);
  EXPECT_EQ(position, 1234u);
  EXPECT_EQ(tagCount, 4);
  EXPECT_EQ(std::string(static_cast<const char*>(tag.data)), "Jazz");
  EXPECT_EQ(spectrum[0], 0.5f);
}

TEST_F(EngineBindingTest, WithoutALibraryNothingIsCalledTheResultIsZeroAndOutValuesStay) {
  engine::LoadEngineFrom("/nonexistent/fmodex.so");
  fake_engine::script().result = 36;
  scriptEveryOutValue();
  for (const Operation& operation : everyOperation()) EXPECT_EQ(operation.call(), 0) << operation.line;
  EXPECT_TRUE(fake_engine::calls().empty());
  EXPECT_EQ(handle, 77u);
  EXPECT_EQ(volume, -1.0f);
  EXPECT_EQ(position, 77u);
  EXPECT_EQ(tagCount, 77);
  EXPECT_EQ(tag.data, nullptr);
  EXPECT_EQ(spectrum[0], -1.0f);
}

TEST_F(EngineBindingTest, AnOperationTheLibraryDoesNotExportIsNotCalled) {
  engine::LoadEngine();
  fake_engine::script().result = 36;
  const engine::Export<engine::Result(engine::Handle)> getVersion{"FMOD_System_GetVersion"};
  EXPECT_EQ(getVersion(1u), 0);
  EXPECT_TRUE(fake_engine::calls().empty());
}

TEST_F(EngineBindingTest, LooksTheOperationUpAtEveryCall) {
  engine::LoadEngine();
  engine::stopChannel(1);
  engine::UnloadEngine();
  engine::stopChannel(2);
  engine::LoadEngine();
  engine::stopChannel(3);
  EXPECT_EQ(fake_engine::calls(), (std::vector<std::string>{"FMOD_Channel_Stop(1)", "FMOD_Channel_Stop(3)"}));
}

}  // namespace
