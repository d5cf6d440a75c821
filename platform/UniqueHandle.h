// A move-only owner of one operating-system value (descriptor, handle, mapping), closed once.
// Portable: no operating-system header may be included here.
#pragma once

#include <utility>

namespace platform {

// Traits: static T InvalidValue(); static void Free(T value).
template <typename T, typename Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T value) : m_value(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return m_value; }
  bool valid() const { return m_value != Traits::InvalidValue(); }
  explicit operator bool() const { return valid(); }

  T release() { return std::exchange(m_value, Traits::InvalidValue()); }
  void reset(T value = Traits::InvalidValue()) {
    T old = std::exchange(m_value, value);
    if (old != Traits::InvalidValue()) Traits::Free(old);
  }

 private:
  T m_value = Traits::InvalidValue();
};

}  // namespace platform
