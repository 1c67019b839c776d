// One opener per format. Each takes the bytes positioned at the stream's start, adds the tags
// found while opening to openingTags, and keeps list to update the tags of later links of a
// chained stream (list must outlive the decoder). Each returns null when the stream is not one
// it can decode.
#pragma once

#include <memory>

#include "core/byte_source.h"
#include "core/data_source.h"
#include "core/tag_list.h"
#include "tag_collector.h"

namespace audioengine {

std::unique_ptr<DataSource> openWav(std::unique_ptr<ByteSource> bytes, TagCollector& openingTags, TagList& list);
std::unique_ptr<DataSource> openMp3(std::unique_ptr<ByteSource> bytes, TagCollector& openingTags, TagList& list);
std::unique_ptr<DataSource> openOggVorbis(std::unique_ptr<ByteSource> bytes, TagCollector& openingTags,
                                          TagList& list);
std::unique_ptr<DataSource> openOggOpus(std::unique_ptr<ByteSource> bytes, TagCollector& openingTags, TagList& list);
// Native FLAC, or FLAC in Ogg when ogg is set.
std::unique_ptr<DataSource> openFlac(std::unique_ptr<ByteSource> bytes, bool ogg, TagCollector& openingTags,
                                     TagList& list);

}  // namespace audioengine
