/*
 * Carries out the engine's calls on one output, one mixer and the list of sounds it owns. The
 * mixer's existence marks the system as initialized; calls that need it return NotInitialized or
 * do nothing without it. A successful playSound, and any stop, is followed by a sweep in which
 * files nobody plays give up their streams. Positions and spectra are both taken at the frame the
 * output reports as played, so they follow what is heard.
 */
#include "system.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace audioengine {
namespace {

uint32_t clampToUint32(int64_t value) {
  // Out-of-range values stick at 0 or 4294967295 instead of wrapping; in milliseconds the upper
  // end is about 49.7 days.
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

System::System(StreamOpener opener, FormatOutputFactory outputFactory)
    : opener_(std::move(opener)), outputFactory_(std::move(outputFactory)) {}

System::~System() { close(); }

Result System::init(int maxChannels) {
  if (initialized()) return Result::AlreadyInitialized;
  if (maxChannels < 1 || maxChannels > Mixer::kMaxSlots) return Result::InvalidArgument;
  OnDemandOutput::Options options;
  options.openDevice = outputFactory_;
  // The device starts on the first play, so the mixer exists before its first render.
  output_ = std::make_unique<OnDemandOutput>(
      options, [this](float* frames, std::size_t count) { return mixer_->render(frames, count); });
  // The output has to exist first, since the mix takes its format.
  mixer_ = std::make_unique<Mixer>(output_->format(), maxChannels);
  return Result::Ok;
}

void System::close() {
  if (!initialized()) return;
  // The output goes before the mixer because its render callback dereferences mixer_.
  output_.reset();
  sounds_.clear();
  mixer_.reset();
  // The cached spectrum belongs to the mixer just destroyed, and a request after another init must
  // not match it.
  cache_ = SpectrumCache{};
}

Result System::createStream(const std::string& name, Sound*& sound) {
  if (!initialized()) return Result::NotInitialized;
  Result result = Result::Ok;
  std::unique_ptr<Sound> opened = Sound::open(name, opener_, mixer_->format().sampleRate, result);
  if (!opened) return result;
  sounds_.push_back(std::move(opened));
  // The vector holds pointers, so its growth does not move the sound: this address stays valid
  // until releaseSound or close.
  sound = sounds_.back().get();
  return Result::Ok;
}

void System::releaseSound(Sound* sound) {
  if (!initialized()) return;
  // The plays must end while the sound still exists; erasing its owner below frees it.
  sound->stop(*mixer_);
  sounds_.erase(std::remove_if(sounds_.begin(), sounds_.end(),
                               [sound](const std::unique_ptr<Sound>& owned) { return owned.get() == sound; }),
                sounds_.end());
}

Result System::playSound(int channelIndex, Sound* sound, bool paused, PlayId& play) {
  if (!initialized()) return Result::NotInitialized;
  if (channelIndex < 0 || channelIndex >= mixer_->slotCount()) return Result::InvalidArgument;
  const Result result = sound->play(*mixer_, channelIndex, paused, play);
  if (result != Result::Ok) return result;
  // The play may have ended another sound's on this channel.
  releaseIdleStreams();
  // A paused play leaves the output as it is; setPaused resumes it when the play is let go.
  if (!paused) output_->resume();
  return result;
}

Result System::stop(PlayId play) {
  if (!initialized()) return Result::NotInitialized;
  const Result result = mixer_->stop(play);
  // The player keeps its sounds until exit: a stopped file must not hold its thread and buffer.
  releaseIdleStreams();
  return result;
}

void System::releaseIdleStreams() {
  for (const std::unique_ptr<Sound>& sound : sounds_) sound->releaseStreamIfIdle(*mixer_);
}

Result System::setPaused(PlayId play, bool paused) {
  if (!initialized()) return Result::NotInitialized;
  const Result result = mixer_->setPaused(play, paused);
  if (result == Result::Ok && !paused) output_->resume();
  return result;
}

Result System::setVolume(PlayId play, float volume) {
  if (!initialized()) return Result::NotInitialized;
  // Every comparison with NaN is false, so clamp would let it through.
  if (std::isnan(volume)) return Result::InvalidArgument;
  return mixer_->setVolume(play, std::clamp(volume, 0.0f, 1.0f));
}

Result System::volume(PlayId play, float& volume) const {
  if (!initialized()) return Result::NotInitialized;
  return mixer_->volume(play, volume);
}

Result System::position(PlayId play, TimeUnit unit, uint32_t& position) const {
  if (!initialized()) return Result::NotInitialized;
  if (unit != TimeUnit::Milliseconds && unit != TimeUnit::PcmFrames) return Result::InvalidArgument;
  int64_t frames = 0;
  int sourceRate = 0;
  const Result result = mixer_->position(play, audibleFrame(), frames, sourceRate);
  if (result != Result::Ok) return result;
  const int64_t deviceRate = mixer_->format().sampleRate;
  const int64_t perSecond = unit == TimeUnit::Milliseconds ? 1000 : sourceRate;
  // Frames are counted at the device's rate: 96000 at 48000 Hz give 2000 ms, or 88200 frames of a
  // 44100 Hz source. Multiplying before dividing keeps the part below a second.
  position = clampToUint32(frames * perSecond / deviceRate);
  return Result::Ok;
}

Result System::spectrum(PlayId play, float* values, int bins, int inputChannel, SpectrumWindow window) {
  if (!initialized()) return Result::NotInitialized;
  if (!SpectrumAnalyzer::validBinCount(bins)) return Result::InvalidArgument;
  PlayState state;
  int inputChannels = 0;
  Result result = mixer_->state(play, state, inputChannels);
  if (result != Result::Ok) return result;
  if (inputChannel < 0 || inputChannel >= inputChannels) return Result::InvalidArgument;
  if (state == PlayState::Paused || state == PlayState::Stopped) {
    // The zeros bypass the cache, so an earlier answer stays there for later requests.
    std::fill(values, values + bins, 0.0f);
    return Result::Ok;
  }

  // Rounded down to a whole mixing block, so that a burst of polls shares one transform.
  const int64_t audible = audibleFrame() / Mixer::kBlockFrames * Mixer::kBlockFrames;
  const SpectrumRequest request{play, audible, bins, inputChannel, window};
  const bool cached = cache_.answered == request;
  if (!cached) {
    const std::size_t length = 2 * static_cast<std::size_t>(bins);
    window_.resize(length);
    bool audibleNow = false;
    result = mixer_->audibleWindow(play, audible, inputChannel, window_.data(), length, audibleNow);
    // Failing here leaves the previous cached answer intact, as the cache has not been touched
    // yet.
    if (result != Result::Ok) return result;
    // Answers nothing while it changes, should the values fail to allocate.
    cache_.answered.reset();
    cache_.values.assign(static_cast<std::size_t>(bins), 0.0f);
    // When nothing of the play is audible at that frame the zeros stand, and they are cached like
    // a computed spectrum.
    if (audibleNow) {
      analyzer_.analyze(window_.data(), bins, window, cache_.values.data());
      ++spectrumComputations_;
    }
    // Set only once the values are complete, so a match always means they can be copied out.
    cache_.answered = request;
  }
  std::copy(cache_.values.begin(), cache_.values.end(), values);
  return Result::Ok;
}

}  // namespace audioengine
