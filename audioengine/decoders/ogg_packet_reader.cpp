#include "ogg_packet_reader.h"

namespace audioengine {
namespace {

constexpr long kReadBytes = 4096;
// A damaged stream is searched this far for the next page, as MP3 resynchronises.
constexpr std::size_t kMaxBytesBetweenPages = 256 * 1024;

}  // namespace

OggPacketReader::OggPacketReader(ByteSource& bytes) : bytes_(bytes) { ogg_sync_init(&sync_); }

OggPacketReader::~OggPacketReader() {
  if (streamStarted_) ogg_stream_clear(&stream_);
  ogg_sync_clear(&sync_);
}

bool OggPacketReader::next(ogg_packet& packet) {
  for (;;) {
    // -1 tells of a gap (a page lost to damage); the packets after it still decode.
    int got = 0;
    while (streamStarted_ && (got = ogg_stream_packetout(&stream_, &packet)) != 0) {
      if (got == 1) return true;
    }
    if (lastPageRead_) return false;
    ogg_page page;
    if (!nextPage(page)) return false;
    if (!streamStarted_) {
      if (!ogg_page_bos(&page)) continue;
      ogg_stream_init(&stream_, ogg_page_serialno(&page));
      streamStarted_ = true;
    }
    // Pages of other logical streams, multiplexed with ours, are passed over.
    if (ogg_page_serialno(&page) != stream_.serialno) continue;
    if (ogg_stream_pagein(&stream_, &page) != 0) continue;
    lastPageRead_ = ogg_page_eos(&page) != 0;
    pageGranule_ = ogg_page_granulepos(&page);
    pagePackets_ = ogg_page_packets(&page);
  }
}

bool OggPacketReader::nextPage(ogg_page& page) {
  std::size_t searched = 0;
  while (ogg_sync_pageout(&sync_, &page) != 1) {
    if (searched > kMaxBytesBetweenPages) return false;
    char* buffer = ogg_sync_buffer(&sync_, kReadBytes);
    if (buffer == nullptr) return false;
    const std::size_t got = bytes_.read(buffer, kReadBytes);
    if (got == 0 || ogg_sync_wrote(&sync_, static_cast<long>(got)) != 0) return false;
    searched += got;
  }
  return true;
}

}  // namespace audioengine
