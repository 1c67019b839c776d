/*
 * Streams a looped MP3 at a pace set by the play clock, not by real time. Each connection works
 * out how many bytes are due since it began, sends them in pieces, and otherwise waits on the
 * clock. A shared flag ends those loops, which lets the server be torn down and opened again on
 * the same port.
 */
#include "clocked_station.h"

#include <time.h>

#include <algorithm>
#include <chrono>

using audioengine::net::testing::LoopbackStation;
using audioengine::net::testing::StationClient;

namespace {

constexpr int64_t kBytesPerSecond = 128000 / 8;
constexpr int64_t kBurstBytes = 65536;
constexpr std::size_t kPieceBytes = 4096;
const std::string kHeaders =
    "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\nicy-br:128\r\n"
    "icy-name:Bench\r\n\r\n";

// Counts the calling thread alone, so it has to be called on the thread that serves.
int64_t threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

ClockedStation::ClockedStation(std::string mp3, const PlayClock& clock)
    : mp3_(std::move(mp3)), clock_(clock), station_(open(0)) {}

ClockedStation::~ClockedStation() {
  // Set before the reset, which joins the serving thread: its loop ends only on this flag or a
  // failed send.
  hangingUp_ = true;
  station_.reset();
}

std::unique_ptr<LoopbackStation> ClockedStation::open(uint16_t port) {
  return std::make_unique<LoopbackStation>([this](StationClient& client) { serve(client); }, port);
}

void ClockedStation::dropAndComeBack() {
  const uint16_t port = station_->port();
  hangingUp_ = true;
  station_.reset();  // joins the serving thread, which closes the connection
  // Cleared before reopening, or the next listener's loop would end at once.
  hangingUp_ = false;
  station_ = open(port);
}

void ClockedStation::serve(StationClient& client) {
  ++connections_;
  int64_t cpuCounted = threadCpuMicros();
  const auto countCpu = [&] {
    const int64_t now = threadCpuMicros();
    // Adds just the time since the last count, so none is counted twice.
    servingCpuMicros_ += now - cpuCounted;
    cpuCounted = now;
  };
  const int64_t connectedAt = clock_.frames();
  int64_t sent = 0;
  if (client.send(kHeaders)) {
    for (int64_t now = connectedAt; !hangingUp_;) {
      // The burst is due at once, then 16000 bytes a second: after 2 s, 65536 + 32000 = 97536.
      const int64_t due = kBurstBytes + (now - connectedAt) * kBytesPerSecond / clock_.rate();
      if (due > sent) {
        const std::size_t piece = static_cast<std::size_t>(std::min<int64_t>(due - sent, kPieceBytes));
        if (!loop_.send(client, piece)) break;
        sent += static_cast<int64_t>(piece);
        countCpu();
        now = clock_.frames();
      } else {
        // Sleeps until a piece is due; bounded, so a hang-up is seen while the clock stands still.
        const int64_t pieceDueAt =
            connectedAt + (sent + static_cast<int64_t>(kPieceBytes) - kBurstBytes) * clock_.rate() / kBytesPerSecond;
        now = clock_.waitPast(pieceDueAt, std::chrono::milliseconds(20));
      }
    }
  }
  countCpu();
}
