// For the tests of stations through the exported API: a system of its own for a test whose
// stations connect otherwise, since a system's stations connect as it was made to.
#pragma once

#include <gtest/gtest.h>

#include "api/engine_hooks.h"
#include "api/fmodex.h"

namespace audioengine::testing {

// Releases system and makes a new one, with two channels, whose stations connect with options.
inline void restartSystemWith(FmodexHandle& system, const NetOptions& options) {
  ASSERT_EQ(FMOD_System_Release(system), FMODEX_OK);
  system = 0;
  hooks::setNetOptions(options);
  ASSERT_EQ(FMOD_System_Create(&system), FMODEX_OK);
  ASSERT_EQ(FMOD_System_Init(system, 2, 0, nullptr), FMODEX_OK);
}

}  // namespace audioengine::testing
