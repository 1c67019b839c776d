// Off Windows the engine has no device backend yet: it plays in silence, in real time.
#include "audio_output.h"
#include "silent_output.h"

namespace audioengine {

std::unique_ptr<AudioOutput> openDefaultOutput() { return std::make_unique<SilentOutput>(SilentOutput::Options{}); }

}  // namespace audioengine
