// The packets of an Ogg stream's first logical stream, page by page through libogg, for codecs
// whose library reads packets and knows nothing of Ogg (Speex).
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"

namespace audioengine {

class OggPacketReader {
 public:
  explicit OggPacketReader(ByteSource& bytes);
  ~OggPacketReader();
  OggPacketReader(const OggPacketReader&) = delete;
  OggPacketReader& operator=(const OggPacketReader&) = delete;

  // The next packet, valid until the next call; false at the end of the first logical stream
  // (a chained stream's later links are not followed), at the end of the bytes, or when too much
  // of them is no Ogg at all.
  bool next(ogg_packet& packet);
  // The granule position (-1 when it has none) and the number of packets ending on the page
  // the last packet came from, or last came into.
  int64_t pageGranule() const { return pageGranule_; }
  int pagePackets() const { return pagePackets_; }

 private:
  bool nextPage(ogg_page& page);

  ByteSource& bytes_;
  ogg_sync_state sync_;
  ogg_stream_state stream_;
  bool streamStarted_ = false;
  bool lastPageRead_ = false;
  int64_t pageGranule_ = -1;
  int pagePackets_ = 0;
};

}  // namespace audioengine
