// One engine instance: its output device, mixer, channels and sounds. Not thread-safe: the API
// layer serialises calls; only the threads below run alongside.
//
// The engine's threads, and the locks each takes:
// - The API caller's thread: any thread in an export, under the registry lock (api/exports.cpp)
//   for the whole call, so one at a time. It opens streams holding that lock alone (a station may
//   take seconds), and takes the mixer's lock, the on-demand output's lifecycle lock and a sound's
//   tag list only for moments, never across an open. A play waits, a quarter of a second at
//   most, on its stream's wake lock for the first frames (sound.cpp).
// - The device's thread (the output backend's own; a test's, on the manual clock) renders: the
//   on-demand output's render, then the mixer under its lock, reading each stream's PCM ring
//   without one. It never takes the registry or lifecycle lock, and nobody allocates or waits
//   while holding the mixer's. On Windows it runs time-critical, registered as pro audio with
//   the multimedia class scheduler (output/thread_priority.h).
// - Each stream's decode thread (stream.cpp), above normal priority, fills its ring and sleeps on
//   the stream's wake lock while the ring is full; a station's decoder waits in its reads on the
//   station's mutex.
// - A station's reader thread, one per open station (net/station_stream.cpp for ICY, and
//   net/hls_stream.cpp for HLS), holds only its buffered station's mutex, and a cancellation's
//   for a moment; it reports titles to the sound's tags outside both.
// - A name lookup's thread (net/host_resolver.cpp), one per lookup, shares only that lookup's
//   mutex with the open waiting for it, which may give up and leave it to finish alone.
// - The on-demand output's lifecycle thread (output/on_demand_output.cpp) stops a quiet device,
//   closes it after a grace and reopens a lost one, under the lifecycle lock.
// - Opening a MIDI file takes the synthesizer's lock (decoders/midi_synth.h) while it reads the
//   sound bank's configuration, once per process, and the song's patches; songs render without it.
// WASAPI serves start and stop on the device's thread; waveOut and the silent output, on the
// caller's. Lock order, outermost first: registry; lifecycle; the device backend's own; then
// either the on-demand output's requests, or the mixer and under it a stream's wake lock. A
// sound's tags (a station's relay, then the list), a station's mutex and a lookup's come last; the
// synthesizer's lock is taken under the registry's alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "mixer.h"
#include "opened_stream.h"
#include "output/audio_output.h"
#include "output/on_demand_output.h"
#include "sound.h"
#include "spectrum_analyzer.h"

namespace audioengine {

enum class TimeUnit : uint32_t { Milliseconds = 1, PcmFrames = 2 };

class System {
 public:
  System(StreamOpener opener, FormatOutputFactory outputFactory);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Opens the output (the silent one when the device fails) and mixes on channel indices
  // 0 .. maxChannels - 1; the output runs only while something is to be heard.
  Result init(int maxChannels);
  // Stops every play, releases every sound, closes the device and joins every thread.
  void close();
  bool initialized() const { return mixer_ != nullptr; }

  Result createStream(const std::string& name, Sound*& sound);
  // Stops the sound's plays and frees it; sound must be one of this system's.
  void releaseSound(Sound* sound);
  Result playSound(int channelIndex, Sound* sound, bool paused, PlayId& play);

  Result stop(PlayId play);
  Result setPaused(PlayId play, bool paused);
  Result setVolume(PlayId play, float volume);
  Result volume(PlayId play, float& volume) const;
  Result position(PlayId play, TimeUnit unit, uint32_t& position) const;
  Result spectrum(PlayId play, float* values, int bins, int inputChannel, SpectrumWindow window);

  // How many transforms the spectrum has computed (the rest came from its cache).
  uint64_t spectrumComputations() const { return spectrumComputations_; }

 private:
  struct SpectrumRequest {
    PlayId play;
    int64_t audibleFrame;
    int bins;
    int inputChannel;
    SpectrumWindow window;
    bool operator==(const SpectrumRequest& other) const {
      return play == other.play && audibleFrame == other.audibleFrame && bins == other.bins &&
             inputChannel == other.inputChannel && window == other.window;
    }
  };
  struct SpectrumCache {
    std::optional<SpectrumRequest> answered;  // what values are the spectrum of, if anything
    std::vector<float> values;
  };

  int64_t audibleFrame() const { return output_->playedFrames(); }
  void releaseIdleStreams();

  StreamOpener opener_;
  FormatOutputFactory outputFactory_;
  std::unique_ptr<OnDemandOutput> output_;
  std::unique_ptr<Mixer> mixer_;
  std::vector<std::unique_ptr<Sound>> sounds_;
  SpectrumAnalyzer analyzer_;
  SpectrumCache cache_;
  std::vector<float> window_;
  uint64_t spectrumComputations_ = 0;
};

}  // namespace audioengine
