// One play's worth of decoding: a thread that pulls PCM from a DataSource, brings it to the
// mixer's rate and keeps a ring of it filled ahead of the mixer. With the ring full it sleeps
// until the mixer has emptied a quarter of it, then fills it again in one go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "opened_stream.h"
#include "pcm_ring.h"

namespace audioengine {

class Stream {
 public:
  // The ring holds this much of the mix's time, and is topped up once a quarter of it is free:
  // the decoder may stall for a second and a half (a busy machine, a slow disk, a station's
  // hiccup) without it being heard. At 48 kHz that is 750 KiB a stereo stream, 3 MiB at most.
  static constexpr int kRingMilliseconds = 2000;
  // A channel count above this is folded down to it before the ring.
  static constexpr int kMaxChannels = 8;

  // Takes the opened bytes and their decoder. The thread starts at once, so a stream is already
  // buffered when it is played.
  Stream(OpenedStream opened, int outRate);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The channel count of the ring: the source's first channel count, at most kMaxChannels.
  int channels() const { return ring_.channels(); }
  // The source's current sample rate (the ring holds frames at outRate).
  int sourceRate() const { return sourceRate_.load(std::memory_order_relaxed); }

  // Mixer side: takes up to count frames; fewer when the ring has run dry.
  std::size_t read(float* frames, std::size_t count);
  // True once the source has ended and every frame has been read.
  bool finished() const { return decodingDone() && ring_.readableFrames() == 0; }
  std::size_t bufferedFrames() const { return ring_.readableFrames(); }
  std::size_t ringFrames() const { return ring_.capacityFrames(); }
  // True once the source has delivered its last frame into the ring.
  bool decodingDone() const { return decodeDone_.load(std::memory_order_acquire); }
  // Waits, at most longest, until the ring holds frames or the source has ended; returns which
  // came. A play started on an empty ring would have the device queue silence ahead of the
  // first sound.
  bool waitForFrames(std::size_t frames, std::chrono::milliseconds longest);

 private:
  void decodeLoop();
  // A full ring's decoder wakes once this much is free: a few times a second rather than for
  // every block the mixer takes, with three quarters still buffered.
  std::size_t refillFrames() const { return ring_.capacityFrames() / 4; }
  // False when the stream is being destroyed.
  bool waitForRoom();
  // Wakes a waitForFrames, if one waits.
  void tellFramesWaiter();

  std::unique_ptr<TagSink> tagRelay_;
  std::unique_ptr<ByteSource> bytes_;
  std::unique_ptr<DataSource> decoder_;  // reads from bytes_
  int outRate_;
  PcmRing ring_;
  std::atomic<int> sourceRate_;
  std::atomic<bool> decodeDone_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> decoderWaits_{false};
  std::atomic<bool> framesWaiter_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::condition_variable buffered_;
  std::thread thread_;
};

}  // namespace audioengine
