// Test support: an MD5 of bytes fed piece by piece, as lower-case hex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct AVMD5;

namespace vorel::testing {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  // The hash of everything fed so far (32 lower-case hex digits); ends the hashing.
  std::string Hex();

 private:
  struct Free {
    void operator()(AVMD5* md5) const;
  };
  std::unique_ptr<AVMD5, Free> m_md5;
};

}  // namespace vorel::testing
