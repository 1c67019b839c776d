// A stand-in for the engine library: records every call by name and writes into out-parameters
// only what a test tells it to.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_engine {

struct TagScript {
  std::string bytes;                      // the data, given without a terminating NUL
  std::optional<uint32_t> dataLength = std::nullopt;  // default: bytes.size() + 1, counting a NUL
  bool nullData = false;
};

struct Script {
  int32_t result = 0;  // what every operation returns
  std::optional<uint32_t> system;
  std::deque<uint32_t> streams;   // one per CreateStream; none left: out sound unwritten
  std::deque<uint32_t> channels;  // one per PlaySound
  std::optional<float> volume;    // what GetVolume reports
  std::vector<float> spectrum;    // what GetSpectrum writes; empty: nothing
  std::optional<uint32_t> position;
  std::optional<int32_t> tagCount;
  std::map<int32_t, TagScript> tags;  // by index; others leave the record untouched
};

// Every call as "Name(arg, arg, ...)": handles and integers in decimal, names quoted or null,
// out-pointers as "out" or null, floats with 9 significant digits.
std::vector<std::string>& calls();
// Also appends every call line, prefixed "engine ", to journal (null: nowhere), so a test can see
// engine calls and toolkit actions in one order.
void attachJournal(std::vector<std::string>* journal);
// Also hands every call line to observer as the call is made, before any out-parameter is
// written, so the observer may still change the script for that call (null: none).
void observeCalls(void (*observer)(const std::string& line));
// Every volume passed to FMOD_Channel_SetVolume, bit-exact.
std::vector<float>& volumesSet();
Script& script();
void reset();

}  // namespace fake_engine
