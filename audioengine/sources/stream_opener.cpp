#include "stream_opener.h"

#include "decoders/open_data_source.h"
#include "decoders/rewinding_byte_source.h"
#include "net/http_url.h"
#include "net/net_byte_source.h"
#include "platform/file_byte_source.h"
#include "station_decoder.h"

namespace audioengine {
namespace {

Result openStation(const std::string& url, TagSink& tags, OpenedStream& opened) {
  std::unique_ptr<StationByteSource> station = openNetworkByteSource(url, tags);
  if (!station) return Result::NetworkError;
  opened.decoder = openStationDecoder(*station, tags);
  if (!opened.decoder) return Result::UnsupportedFormat;
  // From here on a stalled station is waited out and a dropped one reconnected, instead of
  // failing the open.
  station->openingDone();
  opened.bytes = std::move(station);
  opened.restartable = false;
  return Result::Ok;
}

Result openFile(const std::string& path, TagSink& tags, OpenedStream& opened) {
  std::unique_ptr<ByteSource> file = openFileByteSource(path);
  if (!file) return Result::FileNotFound;
  auto bytes = std::make_unique<RewindingByteSource>(std::move(file));
  opened.decoder = openDataSource(*bytes, tags, titleFromPath(path));
  if (!opened.decoder) return Result::UnsupportedFormat;
  opened.bytes = std::move(bytes);
  opened.restartable = true;
  return Result::Ok;
}

}  // namespace

Result openStreamByName(const std::string& name, TagSink& tags, OpenedStream& opened) {
  if (name.empty()) return Result::FileNotFound;
  return net::hasHttpScheme(name) ? openStation(name, tags, opened) : openFile(name, tags, opened);
}

std::string titleFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  // ".hidden" has no extension to strip; an empty title would mark the stream as a station's.
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file.empty() ? path : file;
}

}  // namespace audioengine
