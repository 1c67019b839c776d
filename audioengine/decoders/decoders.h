// One opener per format. Each reads from bytes, positioned at the stream's start, for as long as
// the decoder lives (bytes must outlive it), adds the tags it finds while opening to tags, and a
// chained stream reports its later links' tags to tags.sink(). Each returns null when the stream
// is not one it can decode.
#pragma once

#include <memory>

#include "base/byte_source.h"
#include "base/data_source.h"
#include "tag_collector.h"

namespace audioengine {

std::unique_ptr<DataSource> openWav(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openMp3(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openOggVorbis(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openOggOpus(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openFlac(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openOggFlac(ByteSource& bytes, TagCollector& tags);
std::unique_ptr<DataSource> openOggSpeex(ByteSource& bytes, TagCollector& tags);
// Through FFmpeg's demuxer of that name ("mov", "asf", "wav", ...).
std::unique_ptr<DataSource> openWithFfmpeg(ByteSource& bytes, const char* demuxer, TagCollector& tags);
// MIDI files through the synthesizer, with the sound bank of setMidiBankFolder (midi_synth.h).
std::unique_ptr<DataSource> openMidi(ByteSource& bytes, TagCollector& tags);
// Tracker modules through libopenmpt.
std::unique_ptr<DataSource> openModule(ByteSource& bytes, TagCollector& tags);
// Game-music files through libgme's emulators.
std::unique_ptr<DataSource> openGameMusic(ByteSource& bytes, TagCollector& tags);

}  // namespace audioengine
