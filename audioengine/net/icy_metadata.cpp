/*
 * Walks a station's bytes through three states, audio, length byte and metadata, packing the audio
 * at the front of the caller's buffer and gathering each metadata block in a string. The state and
 * its countdowns persist between calls, so a piece may end anywhere, even inside a block. A
 * completed block goes to the handler if there is one; parseStreamTitle takes the title out of
 * such a block.
 */
#include "icy_metadata.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace audioengine::net {

IcyMetadataSplitter::IcyMetadataSplitter(std::size_t metaint, MetadataHandler onMetadata)
    : metaint_(metaint), onMetadata_(std::move(onMetadata)), audioLeft_(metaint) {}

std::size_t IcyMetadataSplitter::split(unsigned char* data, std::size_t size) {
  if (metaint_ == 0) return size;
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < size) {
    switch (part_) {
      case Part::Audio: {
        const std::size_t n = std::min(audioLeft_, size - in);
        // Until the first length byte is dropped, in equals out and nothing has to move. After
        // that the two ranges may overlap, hence memmove.
        if (out != in) std::memmove(data + out, data + in, n);
        out += n;
        in += n;
        audioLeft_ -= n;
        if (audioLeft_ == 0) part_ = Part::Length;
        break;
      }
      case Part::Length:
        // A length byte of 3 announces 48 bytes; 0 means no block, so audio resumes at once
        // without a call to the handler.
        metadataLeft_ = std::size_t{data[in++]} * 16;
        if (metadataLeft_ == 0) {
          part_ = Part::Audio;
          audioLeft_ = metaint_;
        } else {
          part_ = Part::Metadata;
          metadata_.clear();
        }
        break;
      case Part::Metadata: {
        const std::size_t n = std::min(metadataLeft_, size - in);
        metadata_.append(reinterpret_cast<const char*>(data + in), n);
        in += n;
        metadataLeft_ -= n;
        if (metadataLeft_ == 0) {
          part_ = Part::Audio;
          audioLeft_ = metaint_;
          // The view points into metadata_, which the next non-empty block clears, so a handler
          // must copy what it keeps.
          if (onMetadata_) onMetadata_(metadata_);
        }
        break;
      }
    }
  }
  return out;
}

std::optional<std::string> parseStreamTitle(std::string_view block) {
  if (const std::size_t nul = block.find('\0'); nul != std::string_view::npos) block = block.substr(0, nul);

  constexpr std::string_view kKey = "streamtitle=";
  std::size_t start = std::string_view::npos;
  // The key starts the block or follows another field's ";".
  for (std::size_t at = 0; at + kKey.size() <= block.size(); ++at) {
    if ((at == 0 || block[at - 1] == ';') && equalsIgnoreCase(block.substr(at, kKey.size()), kKey)) {
      start = at + kKey.size();
      break;
    }
  }
  if (start == std::string_view::npos) return std::nullopt;

  std::string_view value = block.substr(start);
  if (value.empty() || value.front() != '\'') {
    // Unquoted: up to the next field.
    return std::string(value.substr(0, value.find(';')));
  }
  value.remove_prefix(1);
  // In 'Don't Stop'; the first apostrophe followed by ";" is the closing one, so the title keeps
  // its own.
  if (const std::size_t end = value.find("';"); end != std::string_view::npos) return std::string(value.substr(0, end));
  if (const std::size_t end = value.rfind('\''); end != std::string_view::npos) return std::string(value.substr(0, end));
  return std::string(value);
}

}  // namespace audioengine::net
