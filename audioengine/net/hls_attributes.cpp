/*
 * Splits a tag's attribute text into name and value views in one pass, then answers lookups by a
 * linear search over them. Nothing is copied, so the parsed text has to outlive the list and the
 * views it hands out. Whether a value was quoted is kept beside it, since the quotes themselves
 * are stripped, and the typed getters go by that flag.
 */
#include "hls_attributes.h"

#include <algorithm>

#include "hls_values.h"

namespace audioengine::net {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Upper case, digits and '-' as written; lower case too, as it harms nothing to read.
bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::optional<HlsAttributeList> HlsAttributeList::parse(std::string_view text) {
  HlsAttributeList list;
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && isBlank(text[at])) ++at;
  };
  while (true) {
    skipBlanks();
    // Also reached after a comma, so empty text gives an empty list and "A=1," is accepted, while
    // "A=1,,B=2" fails below for want of a name.
    if (at == text.size()) return list;
    const std::size_t nameStart = at;
    while (at < text.size() && isNameChar(text[at])) ++at;
    // No blank is skipped before '=', so "A =1" is refused.
    if (at == nameStart || at == text.size() || text[at] != '=') return std::nullopt;
    Attribute attribute;
    attribute.name = text.substr(nameStart, at - nameStart);
    ++at;
    if (at < text.size() && text[at] == '"') {
      const std::size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      attribute.value = text.substr(at + 1, close - at - 1);
      attribute.quoted = true;
      at = close + 1;
    } else {
      // find() gives npos for the last attribute, which min() turns into the end of the text. An
      // empty value, as in "A=,B=2", is kept as an empty view.
      const std::size_t end = std::min(text.find(',', at), text.size());
      attribute.value = hlsTrimmedBlanks(text.substr(at, end - at));
      if (attribute.value.find_first_of("\" \t") != std::string_view::npos) return std::nullopt;
      at = end;
    }
    if (list.attributes_.size() == kMaxAttributes) return std::nullopt;
    list.attributes_.push_back(attribute);
    skipBlanks();
    if (at == text.size()) return list;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

const HlsAttributeList::Attribute* HlsAttributeList::find(std::string_view name) const {
  for (const Attribute& attribute : attributes_) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

bool HlsAttributeList::has(std::string_view name) const { return find(name) != nullptr; }

std::optional<std::string_view> HlsAttributeList::quotedString(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr || !attribute->quoted) return std::nullopt;
  return attribute->value;
}

std::optional<std::string_view> HlsAttributeList::enumeratedString(std::string_view name) const {
  const Attribute* attribute = find(name);
  if (attribute == nullptr || attribute->quoted) return std::nullopt;
  return attribute->value;
}

std::optional<uint64_t> HlsAttributeList::decimalInteger(std::string_view name) const {
  const std::optional<std::string_view> text = enumeratedString(name);
  return text ? hlsDecimalInteger(*text) : std::nullopt;
}

std::optional<std::string_view> HlsAttributeList::optionalQuotedString(std::string_view name) const {
  // An absent attribute gives an empty view inside a non-null optional, so callers can treat null
  // as a malformed value alone.
  return has(name) ? quotedString(name) : std::string_view();
}

// A null optional compares unequal to the text, so an absent or quoted value counts as no.
bool HlsAttributeList::yes(std::string_view name) const { return enumeratedString(name) == "YES"; }

}  // namespace audioengine::net
