/*
 * Wraps libavutil's MD5: the constructor starts a context, Update feeds it, Hex finalises it, and
 * the unique_ptr frees it.
 */
#include "testing/Md5.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace vorel::testing {

void Md5::Free::operator()(AVMD5* md5) const { av_free(md5); }

Md5::Md5() : m_md5(av_md5_alloc()) { av_md5_init(m_md5.get()); }

Md5::~Md5() = default;

void Md5::Update(const void* data, size_t size) {
  av_md5_update(m_md5.get(), static_cast<const uint8_t*>(data), size);
}

std::string Md5::Hex() {
  uint8_t digest[16];
  av_md5_final(m_md5.get(), digest);
  // 32 digits plus the zero that the last snprintf writes.
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 32);
}

}  // namespace vorel::testing
