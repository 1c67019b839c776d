// What an engine operation reports; 0 is success, each failure kind has its own small code.
#pragma once

#include <cstdint>

namespace audioengine {

enum class Result : int32_t {
  Ok = 0,
  InvalidHandle = 1,     // 0, stale or garbage handle, or a handle of another system
  InvalidArgument = 2,   // null out-pointer or name, a value out of range
  NotInitialized = 3,    // the system has not been initialised (or was closed)
  AlreadyInitialized = 4,
  FileNotFound = 5,
  UnsupportedFormat = 6, // the bytes are not a stream any decoder can play
  NetworkError = 7,      // a station could not be opened
  ChannelStopped = 8,    // the channel's play has ended or was stopped
  TagNotFound = 9,
  OutOfResources = 10,   // out of memory, threads or handles
  Internal = 11,
};

}  // namespace audioengine
