// The exported operations: handle checks, argument checks and result codes around System.
#include <mutex>
#include <new>
#include <system_error>

#include "decoders/midi_synth.h"
#include "engine_hooks.h"
#include "fmodex.h"
#include "handle_table.h"
#include "output/device_output.h"
#include "platform/file_io.h"
#include "sources/stream_opener.h"

namespace audioengine {
namespace {

// Ties a sound handle to its object and to the handle of the system that created it. The pointer
// is borrowed: the System creates and releases the sound, so the entry has to go when the sound
// does.
struct SoundEntry {
  FmodexHandle system;
  Sound* sound;
};

// A channel handle stands for one play, not for a channel index. The system is kept as a handle,
// so one that has been released is noticed at the lookup.
struct ChannelEntry {
  FmodexHandle system;
  PlayId play;
};

// The state shared by all exports. Only systems are owned here; sounds and channels refer to them
// by handle. The last three members are read when a system is created.
struct Registry {
  std::mutex mutex;
  HandleTable<std::unique_ptr<System>> systems{HandleKind::System};
  HandleTable<SoundEntry> sounds{HandleKind::Sound};
  HandleTable<ChannelEntry> channels{HandleKind::Channel};
  StreamOpener opener;
  OutputFactory outputFactory;
  NetOptions netOptions;
};

// Never destroyed: at process exit nothing may wait for engine threads that the system has
// already ended.
Registry& registry() {
  // A function-local static is initialised once even if several threads make the first call, so
  // the bank folder is set before an export can create a system.
  static Registry* instance = [] {
    // The MIDI sound bank is shipped in a folder beside the engine's library.
    const std::string folder = platform::engineFolder();
    // With an empty folder the bank folder stays unset; otherwise the path would become "/midi" at
    // the root.
    if (!folder.empty()) setMidiBankFolder(folder + "/midi");
    return new Registry;
  }();
  return *instance;
}

// Every export runs under the registry's lock, and nothing thrown crosses the boundary.
template <class Body>
FmodexResult guarded(Body body) {
  Registry& r = registry();
  try {
    // Held for the whole body, so what a lookup finds cannot be removed by another export
    // meanwhile. The mutex is not recursive: a body that called an export or a hook would block
    // itself.
    std::lock_guard<std::mutex> lock(r.mutex);
    // The cast carries the number over unchanged, so the values of Result must match the FMODEX
    // codes.
    return static_cast<FmodexResult>(body(r));
  } catch (const std::bad_alloc&) {
    return FMODEX_ERR_OUT_OF_RESOURCES;
  } catch (const std::system_error&) {
    return FMODEX_ERR_OUT_OF_RESOURCES;  // a thread could not be started
  } catch (...) {
    return FMODEX_ERR_INTERNAL;
  }
}

// The pointer is borrowed from the table and dies when the system is released.
System* findSystem(Registry& r, FmodexHandle handle) {
  std::unique_ptr<System>* system = r.systems.find(handle);
  return system != nullptr ? system->get() : nullptr;
}

// The channel's system and play, or InvalidHandle.
Result findChannel(Registry& r, FmodexHandle handle, System*& system, PlayId& play) {
  const ChannelEntry* entry = r.channels.find(handle);
  if (entry == nullptr) return Result::InvalidHandle;
  system = findSystem(r, entry->system);
  if (system == nullptr) return Result::InvalidHandle;
  play = entry->play;
  return Result::Ok;
}

// Runs operation only when the channel and its system are both found; otherwise the lookup's error
// is the result. Operations therefore get a live system and need no null check.
template <class Operation>
Result onChannel(Registry& r, FmodexHandle channel, Operation operation) {
  System* system = nullptr;
  PlayId play;
  const Result found = findChannel(r, channel, system, play);
  return found != Result::Ok ? found : operation(*system, play);
}

// Reads a value of the channel's play into out, which a failure leaves as it was.
template <class T, class Read>
Result readFromChannel(Registry& r, FmodexHandle channel, T* out, Read read) {
  // Tested before the handle, so a null pointer gives InvalidArgument even with a dead channel.
  if (out == nullptr) return Result::InvalidArgument;
  return onChannel(r, channel, [&](System& system, PlayId play) {
    T value{};
    const Result result = read(system, play, value);
    if (result == Result::Ok) *out = value;
    return result;
  });
}

// Ends every play and sound of the system and their handles; release frees the system too.
Result closeSystem(Registry& r, FmodexHandle handle, bool release) {
  System* system = findSystem(r, handle);
  if (system == nullptr) return Result::InvalidHandle;
  // Plays and sounds end first, then their entries go. The caller holds the registry's lock, so no
  // other export can find a handle to an ended sound in between.
  system->close();
  r.sounds.removeIf([handle](const SoundEntry& entry) { return entry.system == handle; });
  r.channels.removeIf([handle](const ChannelEntry& entry) { return entry.system == handle; });
  // After a plain close the handle still finds the system. Removing the entry destroys the object,
  // so system must not be used past this point.
  if (release) r.systems.remove(handle);
  return Result::Ok;
}

}  // namespace

namespace hooks {

// Takes the same lock as the exports, so a system being created gets either the old opener or the
// new one.
void setStreamOpener(StreamOpener opener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.opener = std::move(opener);
}

void setNetOptions(NetOptions options) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.netOptions = std::move(options);
}

void setOutputFactory(OutputFactory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.outputFactory = std::move(factory);
}

// The lock ends on return, so the caller must keep the system from being released while it uses
// the pointer.
System* findSystem(uint32_t handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return audioengine::findSystem(r, handle);
}

Sound* findSound(uint32_t handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const SoundEntry* entry = r.sounds.find(handle);
  return entry != nullptr ? entry->sound : nullptr;
}

}  // namespace hooks
}  // namespace audioengine

using namespace audioengine;

extern "C" {

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Create(FmodexHandle* system) {
  return guarded([&](Registry& r) {
    if (system == nullptr) return Result::InvalidArgument;
    // The installed opener is copied because the registry needs it for later systems. The net
    // options count only when no opener is installed.
    StreamOpener opener = r.opener ? r.opener : streamOpener(r.netOptions);
    FormatOutputFactory factory = openDeviceOutput;
    // A test's device comes in its own format; a reopen that gets another one plays in silence.
    if (r.outputFactory) factory = [open = r.outputFactory](const DeviceFormat*) { return open(); };
    const FmodexHandle handle = r.systems.add(std::make_unique<System>(std::move(opener), std::move(factory)));
    // The table reports failure as 0, so 0 can never name a live object.
    if (handle == 0) return Result::OutOfResources;
    *system = handle;
    return Result::Ok;
  });
}

// The two unnamed parameters are ignored. maxChannels is passed on unchecked, for System::init to
// judge.
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Init(FmodexHandle system, int32_t maxChannels, uint32_t,
                                                        void*) {
  return guarded([&](Registry& r) {
    System* found = findSystem(r, system);
    return found != nullptr ? found->init(maxChannels) : Result::InvalidHandle;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_CreateStream(FmodexHandle system, const char* name, uint32_t,
                                                                void*, FmodexHandle* sound) {
  // Cleared before any check and outside the guard, so every failure leaves 0 instead of an old
  // handle.
  if (sound != nullptr) *sound = 0;
  return guarded([&](Registry& r) {
    if (sound == nullptr || name == nullptr) return Result::InvalidArgument;
    System* found = findSystem(r, system);
    if (found == nullptr) return Result::InvalidHandle;
    Sound* created = nullptr;
    const Result result = found->createStream(name, created);
    if (result != Result::Ok) return result;
    const FmodexHandle handle = r.sounds.add({system, created});
    if (handle == 0) {
      // Without a handle the caller could never release this sound, so it is given back here.
      found->releaseSound(created);
      return Result::OutOfResources;
    }
    *sound = handle;
    return Result::Ok;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_PlaySound(FmodexHandle system, int32_t channelIndex,
                                                             FmodexHandle sound, int32_t paused,
                                                             FmodexHandle* channel) {
  return guarded([&](Registry& r) {
    if (channel == nullptr) return Result::InvalidArgument;
    System* found = findSystem(r, system);
    const SoundEntry* entry = r.sounds.find(sound);
    // A sound plays only on the system that created it: a live sound of another system is refused
    // just like a dead handle.
    if (found == nullptr || entry == nullptr || entry->system != system) return Result::InvalidHandle;
    PlayId play;
    const Result result = found->playSound(channelIndex, entry->sound, paused != 0, play);
    // A failed play returns before the channel table is touched, so earlier handles keep their
    // entries.
    if (result != Result::Ok) return result;
    // The index's earlier play goes stale with its handle.
    r.channels.removeIf([&](const ChannelEntry& old) { return old.system == system && old.play.slot == play.slot; });
    const FmodexHandle handle = r.channels.add({system, play});
    if (handle == 0) {
      // The play already exists at this point, and without a handle nobody could control it.
      found->stop(play);
      return Result::OutOfResources;
    }
    *channel = handle;
    return Result::Ok;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_SetVolume(FmodexHandle channel, float volume) {
  return guarded([&](Registry& r) {
    return onChannel(r, channel, [&](System& system, PlayId play) { return system.setVolume(play, volume); });
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetVolume(FmodexHandle channel, float* volume) {
  return guarded([&](Registry& r) {
    return readFromChannel(r, channel, volume,
                           [](System& system, PlayId play, float& value) { return system.volume(play, value); });
  });
}

// Any nonzero value pauses and 0 resumes.
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_SetPaused(FmodexHandle channel, int32_t paused) {
  return guarded([&](Registry& r) {
    return onChannel(r, channel, [&](System& system, PlayId play) { return system.setPaused(play, paused != 0); });
  });
}

// The handle's entry stays in the table, so later calls with it still reach System, which decides
// what a stopped play answers.
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_Stop(FmodexHandle channel) {
  return guarded([&](Registry& r) {
    return onChannel(r, channel, [&](System& system, PlayId play) { return system.stop(play); });
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetSpectrum(FmodexHandle channel, float* values, int32_t count,
                                                                int32_t channelOffset, int32_t windowType) {
  return guarded([&](Registry& r) {
    // The range is checked before the cast, so System sees only values from 0 to BlackmanHarris. A
    // window added after that one needs this limit moved.
    if (values == nullptr || windowType < 0 || windowType > static_cast<int32_t>(SpectrumWindow::BlackmanHarris)) {
      return Result::InvalidArgument;
    }
    return onChannel(r, channel, [&](System& system, PlayId play) {
      // System writes straight into the caller's array, without the temporary that readFromChannel
      // uses. It also has to judge count and channelOffset, which are not checked here.
      return system.spectrum(play, values, count, channelOffset, static_cast<SpectrumWindow>(windowType));
    });
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetPosition(FmodexHandle channel, uint32_t* position,
                                                                uint32_t timeUnit) {
  return guarded([&](Registry& r) {
    return readFromChannel(r, channel, position, [&](System& system, PlayId play, uint32_t& value) {
      return system.position(play, static_cast<TimeUnit>(timeUnit), value);
    });
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_GetNumTags(FmodexHandle sound, int32_t* count,
                                                             int32_t* updatedCount) {
  return guarded([&](Registry& r) {
    // Only count is required; a null updatedCount means the caller does not want that number.
    if (count == nullptr) return Result::InvalidArgument;
    const SoundEntry* entry = r.sounds.find(sound);
    if (entry == nullptr) return Result::InvalidHandle;
    TagList& tags = entry->sound->tags();
    *count = static_cast<int32_t>(tags.count());
    if (updatedCount != nullptr) *updatedCount = static_cast<int32_t>(tags.updatedCount());
    return Result::Ok;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_GetTag(FmodexHandle sound, const char* name, int32_t index,
                                                         FmodexTag* tag) {
  return guarded([&](Registry& r) {
    // A negative index is refused before the conversion to size_t, which would turn -1 into a huge
    // index.
    if (tag == nullptr || index < 0) return Result::InvalidArgument;
    const SoundEntry* entry = r.sounds.find(sound);
    if (entry == nullptr) return Result::InvalidHandle;
    TagList& tags = entry->sound->tags();
    TagList::View view{};
    // A null name makes index a position in the whole list; otherwise name and index both go to
    // getByName.
    const bool found = name == nullptr ? tags.get(static_cast<std::size_t>(index), view)
                                       : tags.getByName(name, static_cast<std::size_t>(index), view);
    // On a miss the caller's record is left as it was, so a caller that reuses one must clear it
    // first.
    if (!found) return Result::TagNotFound;
    *tag = {static_cast<int32_t>(view.type), FMODEX_TAGDATATYPE_STRING, view.name, view.data, view.dataLength,
            view.updated ? 1 : 0};
    return Result::Ok;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_Release(FmodexHandle sound) {
  return guarded([&](Registry& r) {
    const SoundEntry* entry = r.sounds.find(sound);
    if (entry == nullptr) return Result::InvalidHandle;
    System* system = findSystem(r, entry->system);
    // The sound is freed through its owner, and before the entry is removed, because entry points
    // into the table.
    if (system != nullptr) system->releaseSound(entry->sound);
    r.sounds.remove(sound);
    return Result::Ok;
  });
}

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Close(FmodexHandle system) {
  return guarded([&](Registry& r) { return closeSystem(r, system, false); });
}

// Needs no close before it, since closeSystem ends the plays and sounds either way. After a
// separate close, System::close runs a second time, so it has to accept an already closed system.
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Release(FmodexHandle system) {
  return guarded([&](Registry& r) { return closeSystem(r, system, true); });
}

}  // extern "C"
