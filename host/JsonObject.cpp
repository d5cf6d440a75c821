/*
 * Builds a JSON object as text. Each typed method turns its value into JSON and hands it to
 * AddRaw, which appends the member to one growing string. Nothing is parsed or stored apart from
 * that string, so Text only has to wrap it in braces and can be called between additions.
 */
#include "host/JsonObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void JsonObject::AddRaw(const std::string& key, const std::string& json) {
  // An empty string means no member yet, so the separator goes before every member but the first.
  if (!m_members.empty()) m_members += ", ";
  m_members += Quote(key) + ": " + json;
}

void JsonObject::Add(const std::string& key, int64_t value) { AddRaw(key, std::to_string(value)); }

void JsonObject::Add(const std::string& key, float value) {
  if (!std::isfinite(value)) {  // JSON has no infinities or NaN
    AddNull(key);
    return;
  }
  char text[32];
  // Nine significant digits tell any two floats apart: 0.1f becomes 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  AddRaw(key, text);
}

void JsonObject::AddDouble(const std::string& key, double value) {
  if (!std::isfinite(value)) {
    AddNull(key);
    return;
  }
  char text[40];
  // 0.1 already stops at 15 digits; 0.1 + 0.2 needs 17 and becomes 0.30000000000000004.
  for (int digits = 15; digits <= 17; ++digits) {  // the shortest text that reads back the same
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  AddRaw(key, text);
}

void JsonObject::AddBool(const std::string& key, bool value) { AddRaw(key, value ? "true" : "false"); }

void JsonObject::Add(const std::string& key, const std::string& value) { AddRaw(key, Quote(value)); }

void JsonObject::AddNull(const std::string& key) { AddRaw(key, "null"); }

std::string JsonObject::Quote(const std::string& text) {
  std::string out = "\"";
  // Unsigned, because as negative chars the UTF-8 bytes from 0x80 up would pass the c < 0x20 test
  // and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);  // UTF-8 bytes pass through unchanged
        }
    }
  }
  return out + "\"";
}
