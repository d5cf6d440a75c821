// Portable: the class library's string type, its printf-style Format.
#include "platform/CString.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(const char* format, ...) {
  if (!format) {
    m_text.clear();
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  va_list measure;
  va_copy(measure, arguments);
  // This pass only counts characters. It uses up its argument list, hence the copy; the second
  // pass needs the original.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    m_text.clear();
  } else {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    // Replaced last, so an argument may point into this string's own old text.
    m_text = std::move(text);
  }
  va_end(arguments);
}
