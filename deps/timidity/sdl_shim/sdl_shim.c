/*
 * Implements the string and stream functions the shim header declares. A stream is either a C file
 * or a span of caller-owned memory, and a non-null file pointer is what tells them apart: read,
 * seek, tell and close each test it. Both open functions allocate the record zeroed, so a memory
 * stream starts at position 0, and SDL_RWclose frees it.
 */
#include "SDL.h"

#ifdef _WIN32
#include <windows.h>
#endif

/* Returns the full length of src, so a result of size or more means it was cut: "hello" into 4
   bytes stores "hel" and returns 5. */
size_t SDL_strlcpy(char *dst, const char *src, size_t size) {
  const size_t length = strlen(src);
  if (size > 0) {
    const size_t copied = length < size - 1 ? length : size - 1;
    memcpy(dst, src, copied);
    dst[copied] = '\0';
  }
  return length;
}

/* Runs of delimiters count as one, so "a,,b" gives "a", then "b", then NULL. It writes NULs into
   s, and saveptr carries the place to the next call. */
char *SDL_strtokr(char *s, const char *delimiters, char **saveptr) {
  char *token;
  if (s == NULL) s = *saveptr;
  if (s == NULL) return NULL;
  s += strspn(s, delimiters);
  if (*s == '\0') {
    *saveptr = NULL;
    return NULL;
  }
  token = s;
  s += strcspn(s, delimiters);
  if (*s != '\0') *s++ = '\0';
  *saveptr = s;
  return token;
}

#ifdef _WIN32
/* Paths are UTF-8, as SDL takes them: on Windows they are opened through the wide call, so that a
   folder named in a script the ANSI code page lacks opens too. */
static FILE *open_utf8(const char *path, const char *mode) {
  wchar_t wide_mode[8];
  wchar_t *wide_path;
  FILE *file;
  /* The -1 makes the length include the NUL; a path that is not valid UTF-8 gives 0 and is
     refused. */
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
  if (length <= 0 || MultiByteToWideChar(CP_UTF8, 0, mode, -1, wide_mode, 8) <= 0) return NULL;
  wide_path = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)length);
  if (wide_path == NULL) return NULL;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, length);
  file = _wfopen(wide_path, wide_mode);
  free(wide_path);
  return file;
}
#else
static FILE *open_utf8(const char *path, const char *mode) { return fopen(path, mode); }
#endif

SDL_RWops *SDL_RWFromFile(const char *path, const char *mode) {
  FILE *file = open_utf8(path, mode);
  SDL_RWops *rw;
  if (file == NULL) return NULL;
  rw = (SDL_RWops *)calloc(1, sizeof *rw);
  if (rw == NULL) {
    fclose(file);
    return NULL;
  }
  rw->file = file;
  return rw;
}

SDL_RWops *SDL_RWFromConstMem(const void *bytes, int size) {
  SDL_RWops *rw;
  if (size < 0) return NULL;
  rw = (SDL_RWops *)calloc(1, sizeof *rw);
  if (rw == NULL) return NULL;
  rw->bytes = (const Uint8 *)bytes;
  rw->size = (size_t)size;
  return rw;
}

size_t SDL_RWread(SDL_RWops *rw, void *buffer, size_t size, size_t count) {
  size_t wanted, left;
  if (size == 0 || count == 0) return 0;
  if (rw->file != NULL) return fread(buffer, size, count, rw->file);
  left = rw->size - rw->position;
  /* Whole items only: with 10 bytes left and items of 4, 2 are read. Dividing avoids overflow in
     size * count. */
  if (count > left / size) count = left / size;
  wanted = count * size;
  memcpy(buffer, rw->bytes + rw->position, wanted);
  rw->position += wanted;
  return count;
}

Sint64 SDL_RWseek(SDL_RWops *rw, Sint64 offset, int whence) {
  Sint64 base, target;
  if (rw->file != NULL) {
    if (fseek(rw->file, (long)offset, whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END) != 0) {
      return -1;
    }
    return ftell(rw->file);
  }
  base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? (Sint64)rw->position : (Sint64)rw->size;
  target = base + offset;
  /* The end itself is a valid position; a refused seek leaves the position as it was. */
  if (target < 0 || target > (Sint64)rw->size) return -1;
  rw->position = (size_t)target;
  return target;
}

Sint64 SDL_RWtell(SDL_RWops *rw) { return rw->file != NULL ? ftell(rw->file) : (Sint64)rw->position; }

int SDL_RWclose(SDL_RWops *rw) {
  int result = 0;
  if (rw == NULL) return 0;
  if (rw->file != NULL) result = fclose(rw->file);
  free(rw);
  return result;
}
