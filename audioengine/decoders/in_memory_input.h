// The decoders whose libraries want a whole file in memory (tracker modules, game music, MIDI)
// read it through here: at most kMaxInMemoryBytes of its first bytes, whatever its header claims.
// A longer file loads cut short (MIDI refuses it).
#pragma once

#include <cstddef>
#include <string>

#include "base/byte_source.h"

namespace audioengine {

constexpr std::size_t kMaxInMemoryBytes = std::size_t{32} << 20;

std::string readInMemory(ByteSource& bytes, std::size_t limit = kMaxInMemoryBytes);

}  // namespace audioengine
