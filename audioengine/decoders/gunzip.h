// gzip-compressed data inflated in memory, never beyond a bound: a few kilobytes of a hostile
// file can claim gigabytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audioengine {

bool isGzip(std::string_view bytes);

// The first limit bytes (at most) of what compressed inflates to; of a cut or damaged stream,
// what inflated before the fault. None when compressed is no gzip stream or nothing inflates.
std::optional<std::string> gunzip(std::string_view compressed, std::size_t limit);

}  // namespace audioengine
