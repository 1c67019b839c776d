// Times a Station click as a listener hears it: CreateStream, PlaySound, and the first non-zero
// sample the silent output renders. While one lives, every device a system made after it opens
// is that watching output.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "api/fmodex.h"

class FirstSound {
 public:
  FirstSound();
  ~FirstSound();
  FirstSound(const FirstSound&) = delete;
  FirstSound& operator=(const FirstSound&) = delete;

  struct Press {
    bool opened = false;
    double createMs = 0;                // CreateStream alone
    std::optional<double> audibleMs;    // to the first audible sample; none within 5 s
  };
  // Opens url on system, plays it until it is heard (or 5 s), and releases it.
  Press press(FmodexHandle system, const std::string& url);

 private:
  std::atomic<bool> armed_{false};
  std::atomic<int64_t> firstSoundNs_{0};
};
