#pragma once

// QC_ADDRESS_SANITIZER is defined when this build runs under AddressSanitizer (gcc or clang), whose
// allocator and stack handling some platform code must step around.
#if defined(__SANITIZE_ADDRESS__)
#define QC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QC_ADDRESS_SANITIZER 1
#endif
#endif
