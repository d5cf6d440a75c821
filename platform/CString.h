// The class library's string type with printf-style Format.
// Portable: no operating-system header may be included here.
#pragma once

#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit as in the class library
  CString(const std::string& text) : m_text(text) {}       // NOLINT

  // Replaces the contents with the formatted text.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* GetString() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  const std::string& str() const { return m_text; }

  CString& operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
  }
  bool operator==(const CString& other) const { return m_text == other.m_text; }

 private:
  std::string m_text;
};
