#include "hls_stream.h"

#include <algorithm>

#include "base/text_1251.h"
#include "hls_timed_metadata.h"
#include "http_url.h"
#include "station_headers.h"

namespace audioengine::net {
namespace {

constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxKeptKeys = 8;
// A segment's bytes go into the buffer this much at a time.
constexpr std::size_t kWriteBytes = 16 * 1024;

// A playlist read from a file has no address of its own: only absolute URIs lead anywhere from it.
std::string resolvedAgainst(const std::string& base, const std::string& uri) {
  const std::optional<HttpUrl> at = parseHttpUrl(base);
  const std::optional<HttpUrl> url = at ? resolveLocation(*at, uri) : parseHttpUrl(uri);
  return url ? url->toString() : std::string();
}

std::chrono::milliseconds seconds(double value) {
  return std::chrono::milliseconds(static_cast<int64_t>(value * 1000));
}

// Live: about kLiveEdgeTargets target durations from the end; a finished playlist from its start.
uint64_t firstSequenceToPlay(const HlsMediaPlaylist& playlist) {
  if (playlist.segments.empty()) return playlist.mediaSequence;
  if (playlist.endList) return playlist.segments.front().sequence;
  double fromEnd = 0;
  auto segment = playlist.segments.rbegin();
  for (; segment != playlist.segments.rend(); ++segment) {
    fromEnd += segment->duration;
    if (fromEnd >= HlsStream::kLiveEdgeTargets * playlist.targetDuration) break;
  }
  return segment == playlist.segments.rend() ? playlist.segments.front().sequence : segment->sequence;
}

}  // namespace

HlsStream::HlsStream(std::string playlistUrl, HlsMediaPlaylist playlist, std::vector<KeptConnection> kept,
                     TagSink& tags, const NetOptions& options, Clock::time_point openDeadline)
    : BufferedStation(kBufferBytes, std::string(), 1, openDeadline),
      title_(tags),
      options_(options),
      playlistUrl_(std::move(playlistUrl)),
      playlist_(std::move(playlist)),
      session_(Dialing{options.resolver, options.tls, &cancellation()}, std::move(kept)),
      schedule_(options.reconnectWaits, options.reconnectJitter, options.reconnectFor),
      nextSequence_(firstSequenceToPlay(playlist_)),
      changedAt_(Clock::now()) {
  reader_ = std::thread([this] { readFromStation(); });
}

HlsStream::~HlsStream() {
  close();
  reader_.join();
}

uint64_t HlsStream::connectionsMade() const { return session_.connectionsMade(); }

void HlsStream::readFromStation() {
  while (playNewSegments()) {
    if (playlist_.endList && nextSequence_ >= playlist_.mediaSequence + playlist_.segments.size()) {
      connectionGone();
      break;
    }
    if (!reload()) break;
  }
  end();
}

bool HlsStream::playNewSegments() {
  for (const HlsSegment& segment : playlist_.segments) {
    if (segment.sequence < nextSequence_) continue;
    if (!playSegment(segment)) return false;
    nextSequence_ = segment.sequence + 1;
  }
  return true;
}

bool HlsStream::playSegment(const HlsSegment& segment) {
  if ((segment.discontinuity || restarted_) && connectionHasBytes_ && !handOver()) return false;
  restarted_ = false;
  tooLarge_ = false;
  std::optional<std::string> bytes = segmentBytes(segment);
  // A segment beyond its bound is passed over once the station has played: a gap, not the end.
  if (!bytes) return tooLarge_ && anyBytes_;
  failing_ = false;
  bool handedOver = false;
  if (writeAll(*bytes, handedOver)) return true;
  // The decoder gave up on this run of segments: this one is passed over and the next run starts
  // with the next, so a segment that does not decode is not fetched again and again.
  return handedOver && handOver();
}

bool HlsStream::handOver() {
  if (!connectionGone()) return false;
  if (!install(std::string(), 1, [] {})) return false;
  connectionHasBytes_ = false;
  mapWritten_.clear();
  return true;
}

bool HlsStream::writeAll(const std::string& bytes, bool& handedOver) {
  handedOver = false;
  for (std::size_t at = 0; at < bytes.size(); at += kWriteBytes) {
    const std::size_t count = std::min(kWriteBytes, bytes.size() - at);
    if (!waitForRoom(count)) {
      handedOver = !cancellation().cancelled();
      return false;
    }
    write(reinterpret_cast<const unsigned char*>(bytes.data() + at), count);
    connectionHasBytes_ = true;
    anyBytes_ = true;
  }
  return true;
}

std::optional<std::string> HlsStream::segmentBytes(const HlsSegment& segment) {
  if (segment.key.method == HlsKey::Method::SampleAes || segment.key.method == HlsKey::Method::Other) {
    return std::nullopt;  // nothing we can decrypt
  }
  std::string bytes;
  if (segment.map && segment.map->uri != mapWritten_) {
    std::unique_ptr<HttpDocument> map = fetch(segment.map->uri, kMaxSegmentBytes);
    if (!map) return std::nullopt;
    bytes = std::move(map->body);
    mapWritten_ = segment.map->uri;
  }
  std::unique_ptr<HttpDocument> media = fetch(segment.uri, kMaxSegmentBytes);
  if (!media) return std::nullopt;
  std::string& body = media->body;
  if (segment.byteRange) {
    const uint64_t offset = std::min<uint64_t>(segment.byteRange->offset, body.size());
    body = body.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(segment.byteRange->length));
  }
  if (segment.key.method == HlsKey::Method::Aes128) {
    const std::optional<Aes128Block> key = keyFor(segment.key);
    if (!key) return std::nullopt;
    const Aes128Block iv = segment.key.iv ? *segment.key.iv : ivFromSequence(segment.sequence);
    const std::optional<std::size_t> plain =
        decryptAes128Cbc(*key, iv, reinterpret_cast<unsigned char*>(body.data()), body.size());
    if (!plain) return std::nullopt;
    body.resize(*plain);
  }
  // Packed audio: the decoder is given the frames; the tag holds the segment's timestamp, and
  // perhaps a title, as fragmented MP4's emsg boxes may.
  const std::size_t tagLength = leadingId3Length(body);
  if (tagLength > 0) title_.report(std::string_view(body).substr(0, tagLength));
  if (segment.map) {
    for (std::string_view tag : emsgId3Tags(body)) title_.report(tag);
  }
  bytes.append(body, tagLength, std::string::npos);
  return bytes;
}

std::optional<Aes128Block> HlsStream::keyFor(const HlsKey& key) {
  const auto kept = keys_.find(key.uri);
  if (kept != keys_.end()) return kept->second;
  std::unique_ptr<HttpDocument> document = fetch(key.uri, kMaxKeyBytes);
  if (!document || document->body.size() != 16) return std::nullopt;
  Aes128Block block;
  std::copy(document->body.begin(), document->body.end(), block.begin());
  if (keys_.size() == kMaxKeptKeys) keys_.clear();
  keys_[key.uri] = block;
  return block;
}

std::unique_ptr<HttpDocument> HlsStream::fetch(const std::string& uri, std::size_t maxBytes) {
  const std::string url = resolved(uri);
  for (;;) {
    NetError error = NetError::None;
    const Clock::time_point deadline =
        failing_ ? std::min(Clock::now() + options_.timeout, schedule_.givingUpAt()) : Clock::now() + options_.timeout;
    std::unique_ptr<HttpDocument> document = session_.get(url, maxBytes, deadline, error);
    if (document) return document;
    // Beyond its bound a document stays so: it is passed over, not fetched again.
    if (error == NetError::TooLarge) {
      tooLarge_ = true;
      return nullptr;
    }
    // What fails before anything played fails the open; later, once the decoder has opened, it is
    // a drop to wait out.
    if (cancellation().cancelled() || !anyBytes_ || !openedInTime()) return nullptr;
    if (!failing_) schedule_.restart(Clock::now());
    failing_ = true;
    const std::optional<Clock::time_point> at = schedule_.nextAttempt(Clock::now());
    if (!at || cancellation().waitUntil(*at)) return nullptr;
  }
}

bool HlsStream::reload() {
  for (;;) {
    const double wait = newInLastReload_ ? playlist_.targetDuration : playlist_.targetDuration / 2;
    if (cancellation().waitUntil(Clock::now() + seconds(wait))) return false;
    std::unique_ptr<HttpDocument> document = fetch(playlistUrl_, kMaxHlsPlaylistBytes);
    if (!document) return false;
    HlsPlaylist reloaded = parseHlsPlaylist(document->body);
    const uint64_t firstBefore = playlist_.mediaSequence;
    const uint64_t lastBefore = playlist_.mediaSequence + playlist_.segments.size();
    if (reloaded.outcome == HlsPlaylist::Outcome::Media) {
      playlistUrl_ = document->url;
      playlist_ = std::move(reloaded.media);
    }
    const uint64_t lastNow = playlist_.mediaSequence + playlist_.segments.size();
    // A window wholly before the last one (not a lagging server's, which overlaps it): the
    // station's encoder started again and numbers its segments anew. Waiting for the numbers to
    // pass the old ones would be silence; its segments are a new stream, played from near its
    // edge as after a discontinuity.
    const bool restarted = !playlist_.segments.empty() && lastNow <= firstBefore;
    if (restarted) {
      nextSequence_ = firstSequenceToPlay(playlist_);
      restarted_ = true;
    }
    newInLastReload_ = lastNow > lastBefore || restarted;
    if (newInLastReload_ || playlist_.endList) {
      changedAt_ = Clock::now();
      failing_ = false;
    }
    // Segments that have fallen out of the window are gone: playing goes on from the first left.
    nextSequence_ = std::max(nextSequence_, playlist_.mediaSequence);
    if (newInLastReload_ || playlist_.endList) return true;
    if (Clock::now() - changedAt_ >= seconds(kStallTargets * playlist_.targetDuration)) {
      // A playlist that stopped changing counts as a drop.
      if (!openedInTime()) return false;
      if (!failing_) schedule_.restart(Clock::now());
      failing_ = true;
      const std::optional<Clock::time_point> at = schedule_.nextAttempt(Clock::now());
      if (!at || cancellation().waitUntil(*at)) return false;
    }
  }
}

std::string HlsStream::resolved(const std::string& uri) const { return resolvedAgainst(playlistUrl_, uri); }

namespace {

// The media playlist a master's variant or its audio rendition names, loaded before the deadline.
// kept: the connections to go over, and then those left open for the station's next requests.
std::optional<HlsMediaPlaylist> variantPlaylist(const std::string& url, const HlsMasterPlaylist& master,
                                                std::vector<KeptConnection>& kept, std::string& mediaUrl,
                                                std::string& name, const NetOptions& options,
                                                Clock::time_point deadline, NetError& error) {
  const HlsVariant* variant = chooseVariant(master, hlsAudioCodecDecodable);
  if (!variant) variant = chooseVariant(master, hlsCodecDecodable);
  if (!variant) {
    error = NetError::NotPlayable;
    return std::nullopt;
  }
  const HlsRendition* audio = audioRendition(master, *variant);
  if (audio) name = audio->name;
  HttpSession session(Dialing{options.resolver, options.tls, nullptr}, std::move(kept));
  std::unique_ptr<HttpDocument> document =
      session.get(resolvedAgainst(url, audio ? audio->uri : variant->uri), kMaxHlsPlaylistBytes, deadline, error);
  kept = session.releaseKept();
  if (!document) return std::nullopt;
  HlsPlaylist media = parseHlsPlaylist(document->body);
  if (media.outcome != HlsPlaylist::Outcome::Media) {
    error = NetError::NotPlayable;
    return std::nullopt;
  }
  mediaUrl = document->url;
  return std::move(media.media);
}

}  // namespace

std::unique_ptr<StationByteSource> playHlsStation(const std::string& url, const HttpResponse& response,
                                                  const HlsPlaylist& playlist,
                                                  std::unique_ptr<Transport> playlistConnection, TagSink& tags,
                                                  const NetOptions& options, Clock::time_point openDeadline,
                                                  NetError& error) {
  const std::optional<HttpUrl> address = parseHttpUrl(url);
  std::vector<KeptConnection> kept;
  if (playlistConnection && address) kept.push_back({originOf(*address), std::move(playlistConnection)});
  std::string mediaUrl = url;
  std::string name;
  std::optional<HlsMediaPlaylist> media;
  if (playlist.outcome == HlsPlaylist::Outcome::Media) {
    media = playlist.media;
  } else if (playlist.outcome == HlsPlaylist::Outcome::Master) {
    media = variantPlaylist(url, playlist.master, kept, mediaUrl, name, options, openDeadline, error);
  } else {
    error = NetError::NotPlayable;
  }
  if (!media) return nullptr;
  std::vector<Tag> found = stationTags(response);
  if (found[2].text.empty()) found[2].text = utf8Or1251To1251(name.empty() && address ? address->host : name);
  if (found[3].text.empty()) found[3].text = "HLS";
  tags.found(std::move(found));
  error = NetError::None;
  return std::make_unique<HlsStream>(mediaUrl, std::move(*media), std::move(kept), tags, options, openDeadline);
}

}  // namespace audioengine::net
