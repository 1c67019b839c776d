#include "stream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format_converter.h"
#include "output/thread_priority.h"

namespace audioengine {
namespace {
constexpr std::size_t kDecodeFrames = 1024;

std::size_t ringFramesAt(int outRate) {
  return static_cast<std::size_t>(int64_t{outRate} * Stream::kRingMilliseconds / 1000);
}

int ringChannels(const DataSource& decoder) { return std::clamp(decoder.channels(), 1, Stream::kMaxChannels); }

// Source frames per read: about kDecodeFrames once converted. At a very low rate (a hostile
// header's) a full block would turn into minutes of sound before any of it reaches the ring.
std::size_t framesPerRead(int sourceRate, int outRate) {
  const int64_t frames = static_cast<int64_t>(kDecodeFrames) * sourceRate / outRate;
  return static_cast<std::size_t>(std::clamp<int64_t>(frames, 1, kDecodeFrames));
}
}  // namespace

Stream::Stream(OpenedStream opened, int outRate)
    : tagRelay_(std::move(opened.tagRelay)),
      bytes_(std::move(opened.bytes)),
      decoder_(std::move(opened.decoder)),
      outRate_(outRate),
      ring_(ringFramesAt(outRate), ringChannels(*decoder_)),
      sourceRate_(decoder_->sampleRate()) {
  thread_ = std::thread([this] {
    raiseThisThreadForDecoding();
    // A decoder that runs out of memory ends its stream; nothing may escape the thread.
    try {
      decodeLoop();
    } catch (...) {
    }
    decodeDone_.store(true, std::memory_order_release);
    tellFramesWaiter();
  });
}

Stream::~Stream() {
  stopping_.store(true);
  // Wakes a read that waits for a station.
  if (bytes_ != nullptr) bytes_->close();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
  }
  wake_.notify_all();
  thread_.join();
  // The decoder reads from the bytes, and both report into the relay.
  decoder_.reset();
  bytes_.reset();
  tagRelay_.reset();
}

std::size_t Stream::read(float* frames, std::size_t count) {
  const std::size_t got = ring_.read(frames, count);
  // Pairs with the fence in waitForRoom: either the decoder sees this read's room, or this sees
  // it waiting.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (decoderWaits_.load(std::memory_order_relaxed) && ring_.writableFrames() >= refillFrames()) {
    // Taking the lock means the decoder is inside its wait, not between its check and it.
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_one();
  }
  return got;
}

bool Stream::waitForFrames(std::size_t frames, std::chrono::milliseconds longest) {
  frames = std::min(frames, ring_.capacityFrames());
  const auto came = [&] { return ring_.readableFrames() >= frames || decodingDone(); };
  std::unique_lock<std::mutex> lock(wakeMutex_);
  framesWaiter_.store(true, std::memory_order_relaxed);
  // Pairs with the fence in tellFramesWaiter, as the decoder's wait does with read's.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const bool done = buffered_.wait_for(lock, longest, came);
  framesWaiter_.store(false, std::memory_order_relaxed);
  return done;
}

void Stream::tellFramesWaiter() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!framesWaiter_.load(std::memory_order_relaxed)) return;
  { std::lock_guard<std::mutex> lock(wakeMutex_); }
  buffered_.notify_all();
}

bool Stream::waitForRoom() {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  decoderWaits_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  wake_.wait(lock, [this] { return stopping_.load() || ring_.writableFrames() >= refillFrames(); });
  decoderWaits_.store(false, std::memory_order_relaxed);
  return !stopping_.load();
}

void Stream::decodeLoop() {
  FormatConverter converter(outRate_, ring_.channels());
  std::vector<float> decoded;
  std::vector<float> converted;
  while (!stopping_.load()) {
    const int channels = decoder_->channels();
    const int rate = decoder_->sampleRate();
    if (channels <= 0 || rate <= 0) break;
    const std::size_t wanted = framesPerRead(rate, outRate_);
    decoded.resize(wanted * static_cast<std::size_t>(channels));
    const DecodedFrames got = decoder_->read(decoded.data(), wanted);
    if (got.ended) break;
    // The format has just changed: the next round reads it and makes room for it.
    if (got.count == 0) continue;
    sourceRate_.store(rate, std::memory_order_relaxed);
    converted.clear();
    converter.convert(decoded.data(), got.count, channels, rate, converted);

    const std::size_t total = converted.size() / static_cast<std::size_t>(ring_.channels());
    std::size_t done = ring_.write(converted.data(), total);
    tellFramesWaiter();
    while (done < total) {
      if (!waitForRoom()) return;
      done += ring_.write(&converted[done * static_cast<std::size_t>(ring_.channels())], total - done);
    }
  }
}

}  // namespace audioengine
