// A local file as a ByteSource, read piece by piece as the decoder asks, never loaded whole.
#pragma once

#include <memory>
#include <string>

#include "base/byte_source.h"

namespace audioengine {

// The path is in the system's code page, as the player passes it. Null when the file cannot be
// opened.
std::unique_ptr<ByteSource> openFileByteSource(const std::string& path);

}  // namespace audioengine
