/*
 * Converts a decoded frame to interleaved floats in two steps. The sample format is first reduced
 * to its packed form, which picks the sample type, while a separate flag keeps whether the
 * channels lie in planes of their own. A template then runs the loop for that type, and the
 * toFloat overloads scale each value.
 */
#include "ffmpeg_samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <cstring>

#include "sample_scale.h"

namespace audioengine {
namespace {

// Copying the bytes out avoids reading a T through a pointer that may be misaligned for it.
template <typename T>
T sampleAt(const uint8_t* plane, std::size_t index) {
  T value;
  std::memcpy(&value, plane + index * sizeof(T), sizeof(T));
  return value;
}

float toFloat(uint8_t sample) { return fromUnsigned8(sample); }
float toFloat(int16_t sample) { return fromSigned16(sample); }
float toFloat(int32_t sample) { return fromSigned32(sample); }
float toFloat(float sample) { return fromFloat(sample); }
float toFloat(double sample) { return fromFloat(sample); }

// One loop per sample type, the conversion inlined: this runs for every sample FFmpeg decodes.
template <typename T>
void interleave(const AVFrame& frame, bool planar, std::size_t channels, std::vector<float>& out) {
  // Relies on out being sized already and on channels not being zero; interleaveAsFloat ensures
  // both.
  const std::size_t frames = out.size() / channels;
  if (planar) {
    for (std::size_t c = 0; c < channels; ++c) {
      // extended_data reaches every plane, also when there are more channels than the fixed data
      // array holds.
      const uint8_t* plane = frame.extended_data[c];
      // In stereo, sample 3 of plane 1 lands at 3 * 2 + 1 = 7.
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = toFloat(sampleAt<T>(plane, i));
    }
  } else {
    const uint8_t* plane = frame.extended_data[0];
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = toFloat(sampleAt<T>(plane, i));
  }
}

}  // namespace

bool interleaveAsFloat(const AVFrame& frame, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.nb_samples < 0) return false;
  // 1024 samples a channel in stereo make 2048 floats; a frame of 0 samples leaves out empty.
  out.resize(static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels));
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const auto count = static_cast<std::size_t>(channels);
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      interleave<uint8_t>(frame, planar, count, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      interleave<int16_t>(frame, planar, count, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      interleave<int32_t>(frame, planar, count, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      interleave<float>(frame, planar, count, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      interleave<double>(frame, planar, count, out);
      return true;
    default:
      // Drops the values resize left, so a failed call hands back no samples.
      out.clear();
      return false;
  }
}

}  // namespace audioengine
