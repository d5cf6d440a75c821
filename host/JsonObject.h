// A flat JSON object written in the order its members are added.
#pragma once

#include <cstdint>
#include <string>

class JsonObject {
 public:
  void Add(const std::string& key, int64_t value);
  // Written with enough digits to give back the same single-precision number.
  void Add(const std::string& key, float value);
  void Add(const std::string& key, const std::string& value);
  // Written with enough digits to give back the same double-precision number.
  void AddDouble(const std::string& key, double value);
  void AddBool(const std::string& key, bool value);
  void AddNull(const std::string& key);

  // The object as one line of text, without a line end.
  std::string Text() const { return "{" + m_members + "}"; }

  // The text as a JSON string literal, quotes included.
  static std::string Quote(const std::string& text);

 private:
  void AddRaw(const std::string& key, const std::string& json);
  std::string m_members;
};
