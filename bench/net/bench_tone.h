// A tone for the station benchmarks to stream.
#pragma once

#include <string>

// seconds of a 440 Hz tone at half scale as a 128 kbit/s stereo MP3, made by sox and lame; empty
// when they are missing.
std::string toneMp3(int seconds);
