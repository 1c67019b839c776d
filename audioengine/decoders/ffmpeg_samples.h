// Decoded FFmpeg frames come in the codec's own sample format, often planar; the mixer wants
// interleaved float in -1..1.
#pragma once

#include <vector>

struct AVFrame;

namespace audioengine {

// Replaces out with frame's samples, interleaved. False for a sample format it does not know.
bool interleaveAsFloat(const AVFrame& frame, std::vector<float>& out);

}  // namespace audioengine
