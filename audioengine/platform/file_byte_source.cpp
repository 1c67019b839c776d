/*
 * Serves a stdio file as a ByteSource: openFileByteSource measures the size by seeking to the end,
 * rewinds, and passes the handle to a FileByteSource, which owns it from then on. close() only
 * raises an atomic flag, after which read returns 0 and seek fails; the fclose waits for the
 * destructor.
 */
#include "file_byte_source.h"

#include <atomic>

#include "file_io.h"

namespace audioengine {
namespace {

class FileByteSource : public ByteSource {
 public:
  FileByteSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}
  ~FileByteSource() override { std::fclose(file_); }

  std::size_t read(void* buffer, std::size_t size) override {
    if (closed_.load(std::memory_order_relaxed)) return 0;
    return std::fread(buffer, 1, size, file_);
  }
  bool seekable() const override { return true; }
  bool seek(int64_t offset) override {
    return offset >= 0 && !closed_.load(std::memory_order_relaxed) && platform::seekFile(file_, offset, SEEK_SET);
  }
  int64_t tell() const override { return platform::tellFile(file_); }
  int64_t size() const override { return size_; }
  // The file stays open until the source is destroyed: the reader may be inside fread now.
  void close() override { closed_.store(true, std::memory_order_relaxed); }

 private:
  std::FILE* file_;
  int64_t size_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<ByteSource> openFileByteSource(const std::string& path) {
  std::FILE* file = platform::openFileForReading(path);
  if (file == nullptr) return nullptr;
  int64_t size = -1;
  // size stays negative when the seek or the tell fails, so one test covers both. The handle has
  // no owner yet and must be closed by hand.
  if (platform::seekFile(file, 0, SEEK_END)) size = platform::tellFile(file);
  if (size < 0 || !platform::seekFile(file, 0, SEEK_SET)) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<FileByteSource>(file, size);
}

}  // namespace audioengine
