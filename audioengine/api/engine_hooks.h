// Seams for the engine's own tests: run the exported API on synthetic sounds and a manually
// clocked output, and reach the objects behind handles.
#pragma once

#include <cstdint>

#include "net/net_byte_source.h"
#include "output/audio_output.h"
#include "playback/opened_stream.h"
#include "playback/system.h"

namespace audioengine::hooks {

// Systems created after these calls open names with opener and devices with factory; an empty
// function brings the real one back. The real opener connects to stations with options.
void setStreamOpener(StreamOpener opener);
void setOutputFactory(OutputFactory factory);
void setNetOptions(NetOptions options);

// Null when handle is not a live system or sound.
System* findSystem(uint32_t handle);
Sound* findSound(uint32_t handle);

}  // namespace audioengine::hooks
