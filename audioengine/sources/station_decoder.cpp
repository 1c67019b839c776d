#include "station_decoder.h"

#include <string>

#include "base/updating_tags.h"
#include "decoders/open_data_source.h"

namespace audioengine {
namespace {

// The station as one connection's bytes: each connection's sniffing starts at its own first byte.
class ConnectionBytes final : public ByteSource {
 public:
  explicit ConnectionBytes(StationByteSource& station) : station_(station) {}
  std::size_t read(void* buffer, std::size_t size) override { return station_.read(buffer, size); }
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override { return station_.tell(); }
  int64_t size() const override { return -1; }
  void close() override { station_.close(); }
  std::string contentType() const override { return station_.contentType(); }

 private:
  StationByteSource& station_;
};

struct Link {
  std::unique_ptr<RewindingByteSource> bytes;
  std::unique_ptr<DataSource> decoder;  // reads from bytes
};

Link openLink(std::unique_ptr<RewindingByteSource> bytes, TagSink& tags) {
  Link link;
  link.bytes = std::move(bytes);
  link.decoder = openDataSource(*link.bytes, tags, std::string());
  return link;
}

class StationDecoder final : public DataSource {
 public:
  StationDecoder(StationByteSource& station, TagSink& tags, Link first)
      : station_(station), linkTags_(tags), link_(std::move(first)) {}

  int sampleRate() const override { return link_.decoder->sampleRate(); }
  int channels() const override { return link_.decoder->channels(); }

  DecodedFrames read(float* out, std::size_t frames) override {
    for (;;) {
      const DecodedFrames got = link_.decoder->read(out, frames);
      if (!got.ended) return got;
      const int rate = sampleRate();
      const int channelCount = channels();
      if (!openNextLink()) return kStreamEnded;
      // The caller made room for the old format: nothing this time, and the new format starts
      // with the next read.
      if (sampleRate() != rate || channels() != channelCount) return {};
    }
  }

 private:
  // Waits through the station's reconnect; a connection whose bytes do not decode is dropped for
  // the next one.
  bool openNextLink() {
    while (station_.nextConnection()) {
      Link next = openLink(connectionBytes(station_), linkTags_);
      if (!next.decoder) continue;
      link_.decoder.reset();  // before the bytes it reads from
      link_ = std::move(next);
      station_.openingDone();
      return true;
    }
    return false;
  }

  StationByteSource& station_;
  UpdatingTags linkTags_;  // a later connection's tags replace the sound's of the same name
  Link link_;
};

}  // namespace

std::unique_ptr<RewindingByteSource> connectionBytes(StationByteSource& station) {
  return std::make_unique<RewindingByteSource>(std::make_unique<ConnectionBytes>(station));
}

std::unique_ptr<DataSource> openStationDecoder(StationByteSource& station,
                                               std::unique_ptr<RewindingByteSource> firstBytes, TagSink& tags) {
  Link first = openLink(std::move(firstBytes), tags);
  if (!first.decoder) return nullptr;
  return std::make_unique<StationDecoder>(station, tags, std::move(first));
}

}  // namespace audioengine
