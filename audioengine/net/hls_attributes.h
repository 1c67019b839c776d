// An HLS tag's attribute list: NAME=value pairs split by commas, each value a quoted string (commas
// and blanks allowed within) or an unquoted token (an enumerated string, a number, hex, a
// resolution).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace audioengine::net {

class HlsAttributeList {
 public:
  static constexpr std::size_t kMaxAttributes = 64;

  // Null for text that is not a list: a name without '=', an unclosed quote, anything but a comma
  // after a closing quote, a quote or a blank within an unquoted value, more than kMaxAttributes.
  static std::optional<HlsAttributeList> parse(std::string_view text);

  // The first attribute of each name counts. The values are views into the parsed text, and null
  // when the attribute is absent or not written as asked.
  bool has(std::string_view name) const;
  std::optional<std::string_view> quotedString(std::string_view name) const;
  std::optional<std::string_view> enumeratedString(std::string_view name) const;
  std::optional<uint64_t> decimalInteger(std::string_view name) const;
  // For an attribute that may be left out: empty when absent, null when not a quoted string.
  std::optional<std::string_view> optionalQuotedString(std::string_view name) const;
  // Whether the enumerated string is "YES".
  bool yes(std::string_view name) const;

 private:
  struct Attribute {
    std::string_view name;
    std::string_view value;
    bool quoted = false;
  };

  const Attribute* find(std::string_view name) const;

  std::vector<Attribute> attributes_;
};

}  // namespace audioengine::net
