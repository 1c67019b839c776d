/* The few SDL definitions the TiMidity code of SDL_mixer is written against, on the C library:
   the engine uses that synthesizer without SDL. Little-endian hosts only (x86). */
#ifndef ZVONLET_SDL_SHIM_H
#define ZVONLET_SDL_SHIM_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t Sint8;
typedef uint8_t Uint8;
typedef int16_t Sint16;
typedef uint16_t Uint16;
typedef int32_t Sint32;
typedef uint32_t Uint32;
typedef int64_t Sint64;
typedef uint64_t Uint64;
typedef enum { SDL_FALSE = 0, SDL_TRUE = 1 } SDL_bool;

#define SDL_INLINE inline
#define SDL_LIL_ENDIAN 1234
#define SDL_BIG_ENDIAN 4321
#define SDL_BYTEORDER SDL_LIL_ENDIAN

#define SDL_Swap16(x) ((Uint16)((((Uint16)(x)) << 8) | (((Uint16)(x)) >> 8)))
#define SDL_Swap32(x) ((Uint32)__builtin_bswap32((Uint32)(x)))
#define SDL_SwapLE16(x) ((Uint16)(x))
#define SDL_SwapLE32(x) ((Uint32)(x))
#define SDL_SwapBE16(x) SDL_Swap16(x)
#define SDL_SwapBE32(x) SDL_Swap32(x)

#define SDL_malloc malloc
#define SDL_calloc calloc
#define SDL_free free
#define SDL_memcmp memcmp
#define SDL_memcpy memcpy
#define SDL_memset memset
#define SDL_sin sin
#define SDL_snprintf snprintf
#define SDL_strchr strchr
#define SDL_strrchr strrchr
#define SDL_strcmp strcmp
#define SDL_strlen strlen
#define SDL_atoi atoi
size_t SDL_strlcpy(char *dst, const char *src, size_t size);
char *SDL_strtokr(char *s, const char *delimiters, char **saveptr);
/* The synthesizer's error texts are not shown anywhere: a failed load is reported by its result. */
#define SDL_SetError(...) (-1)
#define SDL_Log(...) ((void)0)

/* A readable stream: a file, or bytes in memory. */
#define RW_SEEK_SET 0
#define RW_SEEK_CUR 1
#define RW_SEEK_END 2
typedef struct SDL_RWops {
  FILE *file;
  const Uint8 *bytes;
  size_t size;
  size_t position;
} SDL_RWops;
/* path in UTF-8, as SDL takes it. */
SDL_RWops *SDL_RWFromFile(const char *path, const char *mode);
/* bytes must outlive the stream. */
SDL_RWops *SDL_RWFromConstMem(const void *bytes, int size);
size_t SDL_RWread(SDL_RWops *rw, void *buffer, size_t size, size_t count);
Sint64 SDL_RWseek(SDL_RWops *rw, Sint64 offset, int whence);
Sint64 SDL_RWtell(SDL_RWops *rw);
int SDL_RWclose(SDL_RWops *rw);

#define AUDIO_U8 0x0008
#define AUDIO_S8 0x8008
#define AUDIO_U16LSB 0x0010
#define AUDIO_S16LSB 0x8010
#define AUDIO_U16MSB 0x1010
#define AUDIO_S16MSB 0x9010
#define AUDIO_S32LSB 0x8020
#define AUDIO_S32MSB 0x9020
#define AUDIO_F32LSB 0x8120
#define AUDIO_F32SYS AUDIO_F32LSB
typedef struct SDL_AudioSpec {
  int freq;
  Uint16 format;
  Uint8 channels;
  Uint16 samples;
} SDL_AudioSpec;

#ifdef __cplusplus
}
#endif

#endif
