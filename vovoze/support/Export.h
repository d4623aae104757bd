// Symbol visibility for the shared library.
// The library is built with hidden visibility; every exported class carries VOVOZE_API.
#pragma once

#if defined(VOVOZE_STATIC)
#define VOVOZE_API
#elif defined(__GNUC__) || defined(__clang__)
#define VOVOZE_API __attribute__((visibility("default")))
#else
#define VOVOZE_API
#endif
