// The recording engine as a Windows DLL for the tests under Wine: every call line goes to the
// file named by ZVONLET_TEST_ENGINE_LOG as it is made, and what the engine writes back comes from
// the file named by ZVONLET_TEST_ENGINE_SCRIPT, read again whenever its size or modification time
// changes (the tests make every write change the time) so a test can change it while the player
// runs. Script lines (any may be left out):
//   result N | system H | streams H... | channels H... | volume F | position N | tagCount N
//   spectrum F...          the values GetSpectrum writes, from index 0
//   tag INDEX HEX [LENGTH] a tag's bytes in hex ("-" for none), and its data length if not the default
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fake_engine.h"

namespace {

FILE* callLog = nullptr;
std::string scriptPath;
WIN32_FILE_ATTRIBUTE_DATA scriptSeen{};

std::string fileContent(const std::string& path) {
  std::string content;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(file);
  return content;
}

std::string bytesFromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

fake_engine::Script parseScript(const std::string& text) {
  fake_engine::Script script;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    uint32_t handle;
    int32_t count;
    float value;
    if (key == "result") words >> script.result;
    else if (key == "system" && words >> handle) script.system = handle;
    else if (key == "streams") while (words >> handle) script.streams.push_back(handle);
    else if (key == "channels") while (words >> handle) script.channels.push_back(handle);
    else if (key == "volume" && words >> value) script.volume = value;
    else if (key == "position" && words >> handle) script.position = handle;
    else if (key == "tagCount" && words >> count) script.tagCount = count;
    else if (key == "spectrum") while (words >> value) script.spectrum.push_back(value);
    else if (key == "tag") {
      int32_t index;
      std::string hex;
      words >> index >> hex;
      fake_engine::TagScript tag;
      tag.nullData = hex == "-";
      if (!tag.nullData) tag.bytes = bytesFromHex(hex);
      if (words >> handle) tag.dataLength = handle;
      script.tags[index] = tag;
    }
  }
  return script;
}

// Runs at the start of every engine call: log it, then take up a changed script for this call.
void observe(const std::string& line) {
  if (callLog) {
    std::fprintf(callLog, "%s\n", line.c_str());
    std::fflush(callLog);
  }
  // Checked by its attributes, which costs no round trip to Wine's server, unlike opening it.
  WIN32_FILE_ATTRIBUTE_DATA now{};
  if (scriptPath.empty() || !GetFileAttributesExA(scriptPath.c_str(), GetFileExInfoStandard, &now)) return;
  if (CompareFileTime(&now.ftLastWriteTime, &scriptSeen.ftLastWriteTime) == 0 &&
      now.nFileSizeLow == scriptSeen.nFileSizeLow)
    return;
  scriptSeen = now;
  fake_engine::script() = parseScript(fileContent(scriptPath));
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (const char* path = std::getenv("ZVONLET_TEST_ENGINE_LOG")) callLog = std::fopen(path, "ab");
    if (const char* path = std::getenv("ZVONLET_TEST_ENGINE_SCRIPT")) scriptPath = path;
    fake_engine::observeCalls(observe);
  } else if (reason == DLL_PROCESS_DETACH && callLog) {
    std::fclose(callLog);
    callLog = nullptr;
  }
  return TRUE;
}
