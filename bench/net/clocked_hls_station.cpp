/*
 * Answers a reader's HTTP requests with a playlist computed from the play clock and with segments
 * held in memory. Each connection is served in a loop until a send fails or no further request
 * comes. The playlist is never stored: every request works it out afresh from the clock. Requests
 * for it are counted under a mutex, so that a test loop can wait for the reader's next reload
 * before moving the clock.
 */
#include "clocked_hls_station.h"

#include <cstdlib>

using audioengine::net::testing::StationClient;

namespace {

constexpr int64_t kWindowSegments = 6;
constexpr const char* kClaimedSeconds = "0.1";
const std::string kSegmentPrefix = "/s";
const std::string kSegmentSuffix = ".ts";

std::string response(const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

}  // namespace

ClockedHlsStation::ClockedHlsStation(std::vector<std::string> segments, const PlayClock& clock)
    : segments_(std::move(segments)), clock_(clock), server_([this](StationClient& client) { serve(client); }) {}

void ClockedHlsStation::serve(StationClient& client) {
  ++connections_;
  do {
    if (!client.send(answer(client.path()))) return;
  } while (client.nextRequest());
}

std::string ClockedHlsStation::answer(const std::string& path) {
  if (path == "/live.m3u8") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reloads_;
    }
    // The count changed under the mutex that waiters check it with, so none can miss this wake-up.
    reloaded_.notify_all();
    return response("application/vnd.apple.mpegurl", playlist());
  }
  // For a path shorter than the suffix this wraps round, but the length test below comes first and
  // keeps it from being used.
  const std::size_t suffixAt = path.size() - kSegmentSuffix.size();
  const bool segmentPath = path.size() > kSegmentPrefix.size() + kSegmentSuffix.size() &&
                           path.compare(0, kSegmentPrefix.size(), kSegmentPrefix) == 0 &&
                           path.compare(suffixAt, kSegmentSuffix.size(), kSegmentSuffix) == 0;
  if (!segmentPath) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  ++segmentsServed_;
  // Parsing stops at the dot, so /s17.ts gives 17; with 10 segments that serves number 7. There
  // must be at least one segment for the modulo.
  const uint64_t sequence = std::strtoull(path.c_str() + kSegmentPrefix.size(), nullptr, 10);
  return response("video/mp2t", segments_[sequence % segments_.size()]);
}

int ClockedHlsStation::reloads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reloads_;
}

// The count is the total since the start, so a number already reached returns true at once.
bool ClockedHlsStation::waitForReloads(int count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return reloaded_.wait_for(lock, bound, [&] { return reloads_ >= count; });
}

std::string ClockedHlsStation::playlist() const {
  // A full window from the start, so that the reader starts three segments behind its edge.
  const int64_t last = kWindowSegments - 1 + clock_.frames() / clock_.rate();
  // At clock zero the window is 0 to 5; ten seconds on it is 10 to 15.
  const int64_t first = last - kWindowSegments + 1;
  std::string text = std::string("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:") + kClaimedSeconds +
                     "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
  for (int64_t sequence = first; sequence <= last; ++sequence) {
    text += std::string("#EXTINF:") + kClaimedSeconds + ",\n" + kSegmentPrefix.substr(1) + std::to_string(sequence) +
            kSegmentSuffix + "\n";
  }
  return text;
}
