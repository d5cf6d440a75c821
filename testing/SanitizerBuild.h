// Test support: whether this build runs under a sanitizer whose allocator replaces the system's
// (its own settings, and freed blocks kept resident in AddressSanitizer's quarantine), for the
// few expectations about resident memory that only the system's allocator meets.
#pragma once

// Clang tells its sanitizers by __has_feature, g++ by the __SANITIZE_*__ macros.
#ifdef __has_feature
#define VOREL_TESTING_HAS_FEATURE(feature) __has_feature(feature)
#else
#define VOREL_TESTING_HAS_FEATURE(feature) 0
#endif

namespace vorel::testing {

#if defined(__SANITIZE_ADDRESS__) || VOREL_TESTING_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || VOREL_TESTING_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace vorel::testing
