// The fakes every player test starts from, and a player with its window built on them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls.h"
#include "engine_binding.h"
#include "fake_engine.h"
#include "fake_toolkit.h"
#include "player_state.h"
#include "spectrum_display.h"

// The fake toolkit and the fake engine, cleared, writing toolkit actions and engine calls into one
// journal.
class FakesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_toolkit::reset();
    fake_engine::reset();
    fake_engine::attachJournal(&fake_toolkit::world().journal);
  }
  void TearDown() override {
    engine::UnloadEngine();
    fake_engine::attachJournal(nullptr);
  }

  static std::vector<std::string>& calls() { return fake_engine::calls(); }
  static fake_engine::Script& script() { return fake_engine::script(); }
  static std::string text(int id) { return fake_toolkit::control(id)->text; }
};

// A player's state with its window built on the fakes and the fake engine library loaded.
class PlayerTest : public FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    engine::LoadEngine();
    state.spectrum.assign(513, 0.0f);
    state.spectrumImage = zvonlet::createSpectrumImage(state.spectrumDpi);
    zvonlet::createControls(state.spectrumImage);
  }

  zvonlet::PlayerState state;
};
