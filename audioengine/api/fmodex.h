/* The engine's exported interface: the fifteen operations the player calls by name. Every
   argument and result is 32 bits wide on 32-bit Windows, where the calls are stdcall; a handle is
   a non-zero 32-bit value, 0 is none. Every call returns 0 on success or one of the codes below;
   out-values are written only on success, except that a failed CreateStream writes 0 to its out
   sound. */
#ifndef AUDIOENGINE_API_FMODEX_H
#define AUDIOENGINE_API_FMODEX_H

#include <stdint.h>

#if defined(_WIN32)
#define FMODEX_CALL __stdcall
/* Exported by the module definition file, under the plain and the decorated name. */
#define FMODEX_EXPORT
#else
#define FMODEX_CALL
#define FMODEX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t FmodexHandle;
typedef int32_t FmodexResult;

enum {
  FMODEX_OK = 0,
  FMODEX_ERR_INVALID_HANDLE = 1,
  FMODEX_ERR_INVALID_ARGUMENT = 2,
  FMODEX_ERR_NOT_INITIALIZED = 3,
  FMODEX_ERR_ALREADY_INITIALIZED = 4,
  FMODEX_ERR_FILE_NOT_FOUND = 5,
  FMODEX_ERR_UNSUPPORTED_FORMAT = 6,
  FMODEX_ERR_NETWORK = 7,
  FMODEX_ERR_CHANNEL_STOPPED = 8,
  FMODEX_ERR_TAG_NOT_FOUND = 9,
  FMODEX_ERR_OUT_OF_RESOURCES = 10,
  FMODEX_ERR_INTERNAL = 11
};

enum { FMODEX_TIMEUNIT_MS = 1, FMODEX_TIMEUNIT_PCM = 2 };

/* Tag types in their published numbering, and the data type of text. */
enum {
  FMODEX_TAGTYPE_UNKNOWN = 0,
  FMODEX_TAGTYPE_ID3V1 = 1,
  FMODEX_TAGTYPE_ID3V2 = 2,
  FMODEX_TAGTYPE_VORBISCOMMENT = 3,
  FMODEX_TAGTYPE_SHOUTCAST = 4,
  FMODEX_TAGTYPE_ICECAST = 5
};
enum { FMODEX_TAGDATATYPE_STRING = 3 };

/* The tag record in its published layout. data is NUL-terminated Windows-1251 text that stays
   valid until the sound is released; dataLength counts its bytes with the NUL. */
typedef struct FmodexTag {
  int32_t type;
  int32_t dataType;
  const char* name;
  const void* data;
  uint32_t dataLength;
  int32_t updated; /* 1 when the text changed since this tag was last read */
} FmodexTag;

FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Create(FmodexHandle* system);
/* Opens the default output (the silent one without a device) with channel indices
   0 .. maxChannels - 1. flags and extraDriverData are ignored. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Init(FmodexHandle system, int32_t maxChannels, uint32_t flags,
                                                        void* extraDriverData);
/* name: a local path in the system code page, or "http://host[:port]/path". mode and extraInfo
   are ignored. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_CreateStream(FmodexHandle system, const char* name, uint32_t mode,
                                                                void* extraInfo, FmodexHandle* sound);
/* Stops what played on channelIndex and plays sound there, from its start for a file; the
   channel handle is new for each play. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_PlaySound(FmodexHandle system, int32_t channelIndex,
                                                             FmodexHandle sound, int32_t paused,
                                                             FmodexHandle* channel);
/* Linear 0 .. 1; values outside are clamped. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_SetVolume(FmodexHandle channel, float volume);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetVolume(FmodexHandle channel, float* volume);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_SetPaused(FmodexHandle channel, int32_t paused);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_Stop(FmodexHandle channel);
/* count magnitudes (a power of two, 64 .. 8192) of the last 2 x count audible samples of input
   channel channelOffset; windowType 0 rectangle, 1 triangle, 2 Hamming, 3 Hanning, 4 Blackman,
   5 Blackman-Harris. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetSpectrum(FmodexHandle channel, float* values, int32_t count,
                                                                int32_t channelOffset, int32_t windowType);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Channel_GetPosition(FmodexHandle channel, uint32_t* position,
                                                                uint32_t timeUnit);
/* updatedCount may be null. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_GetNumTags(FmodexHandle sound, int32_t* count,
                                                             int32_t* updatedCount);
/* With name null, the tag at index; otherwise the index-th tag of that name.
   The order of a sound's tags:
   - a file: 0 TITLE (the file's name without folder and extension when it has none), 1 ARTIST
     (empty when it has none), then ALBUM, YEAR, COMMENT, TRACK, GENRE when present, then the
     rest in the order the file holds them;
   - a station: 0 icy-notice1, 1 icy-notice2, 2 icy-name, 3 icy-genre (empty when absent), then
     every other response header in the order received, then the stream's own tags in the order
     above (without the stand-ins), then StreamTitle once the station sends a title. A tag whose
     text changes later (StreamTitle, a chained stream's next link) keeps its index. */
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_GetTag(FmodexHandle sound, const char* name, int32_t index,
                                                         FmodexTag* tag);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_Sound_Release(FmodexHandle sound);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Close(FmodexHandle system);
FMODEX_EXPORT FmodexResult FMODEX_CALL FMOD_System_Release(FmodexHandle system);

#ifdef __cplusplus
}
#endif

#endif
