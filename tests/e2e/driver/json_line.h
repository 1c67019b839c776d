// One JSON object per output line, built field by field, for the Python tests to parse.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class JsonLine {
 public:
  JsonLine& field(const char* name, const std::string& value) { return raw(name, quoted(value)); }
  JsonLine& field(const char* name, const char* value) { return raw(name, quoted(value)); }
  JsonLine& field(const char* name, long long value) { return raw(name, std::to_string(value)); }
  JsonLine& field(const char* name, int value) { return raw(name, std::to_string(value)); }
  JsonLine& field(const char* name, unsigned long value) { return raw(name, std::to_string(value)); }
  JsonLine& field(const char* name, bool value) { return raw(name, value ? "true" : "false"); }
  JsonLine& field(const char* name, const std::vector<int>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + std::to_string(values[i]);
    return raw(name, list + "]");
  }
  JsonLine& field(const char* name, const std::vector<std::string>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + quoted(values[i]);
    return raw(name, list + "]");
  }

  // Writes the line and flushes, so a test reading the file sees whole lines only.
  void print() const {
    std::printf("{%s}\n", body_.c_str());
    std::fflush(stdout);
  }

 private:
  JsonLine& raw(const char* name, const std::string& value) {
    if (!body_.empty()) body_ += ",";
    body_ += quoted(name) + ":" + value;
    return *this;
  }

  // Text is UTF-8 already; only quotes, backslashes and control bytes need escaping.
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }

  std::string body_;
};
