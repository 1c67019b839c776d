/*
 * Sorts a name into station or file by its prefix, opens the matching byte source and hands it to
 * the decoder lookup. The decoder takes ownership of the source, so OpenedStream carries only a
 * plain pointer to it. Files pass a title made from their path; stations pass an empty one, which
 * marks them as network streams.
 */
#include "stream_opener.h"

#include <cctype>

#include "net/net_byte_source.h"

namespace audioengine {
namespace {

bool isHttpUrl(const std::string& name) {
  static constexpr char kScheme[] = "http://";
  for (std::size_t i = 0; i + 1 < sizeof(kScheme); ++i) {
    if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != kScheme[i]) return false;
  }
  return true;
}

Result openStation(const std::string& url, TagList& tags, OpenedStream& opened) {
  std::unique_ptr<StationByteSource> bytes = openNetworkByteSource(url, tags);
  if (!bytes) return Result::NetworkError;
  // Taken before the move below empties bytes; it is used only once a decoder that owns the source
  // exists.
  StationByteSource* station = bytes.get();
  opened.data = openDataSource(std::move(bytes), tags, std::string());
  if (!opened.data) return Result::UnsupportedFormat;
  station->openingDone();
  opened.bytes = station;
  opened.restartable = false;
  return Result::Ok;
}

Result openFile(const std::string& path, TagList& tags, OpenedStream& opened) {
  std::unique_ptr<ByteSource> bytes = openFileByteSource(path);
  if (!bytes) return Result::FileNotFound;
  opened.bytes = bytes.get();
  opened.data = openDataSource(std::move(bytes), tags, titleFromPath(path));
  opened.restartable = true;
  return opened.data ? Result::Ok : Result::UnsupportedFormat;
}

}  // namespace

Result openStreamByName(const std::string& name, TagList& tags, OpenedStream& opened) {
  if (name.empty()) return Result::FileNotFound;
  return isHttpUrl(name) ? openStation(name, tags, opened) : openFile(name, tags, opened);
}

std::string titleFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  // ".hidden" has no extension to strip; an empty title would mark the stream as a station's.
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  // "a.b.mp3" gives "a.b"; "music/" leaves nothing after the slash, so the whole path is returned.
  return file.empty() ? path : file;
}

}  // namespace audioengine
