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

template <typename T>
T sampleAt(const uint8_t* plane, std::size_t index) {
  T value;
  std::memcpy(&value, plane + index * sizeof(T), sizeof(T));
  return value;
}

float toFloat(AVSampleFormat format, const uint8_t* plane, std::size_t index) {
  switch (format) {
    case AV_SAMPLE_FMT_U8:
      return fromUnsigned8(plane[index]);
    case AV_SAMPLE_FMT_S16:
      return fromSigned16(sampleAt<int16_t>(plane, index));
    case AV_SAMPLE_FMT_S32:
      return fromSigned32(sampleAt<int32_t>(plane, index));
    case AV_SAMPLE_FMT_FLT:
      return fromFloat(sampleAt<float>(plane, index));
    case AV_SAMPLE_FMT_DBL:
      return fromFloat(sampleAt<double>(plane, index));
    default:
      return 0.0f;
  }
}

}  // namespace

bool interleaveAsFloat(const AVFrame& frame, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  if (packed != AV_SAMPLE_FMT_U8 && packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32 &&
      packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL) {
    return false;
  }
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.nb_samples < 0) return false;
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  out.resize(frames * static_cast<std::size_t>(channels));
  if (av_sample_fmt_is_planar(format)) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* plane = frame.extended_data[c];
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = toFloat(packed, plane, i);
    }
  } else {
    const uint8_t* plane = frame.extended_data[0];
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = toFloat(packed, plane, i);
  }
  return true;
}

}  // namespace audioengine
