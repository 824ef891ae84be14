#pragma once

// What the engine asks of the compiler, in one place.

#if defined(__GNUC__)
 #define TOVEL_NOINLINE __attribute__ ((noinline))
#elif defined(_MSC_VER)
 #define TOVEL_NOINLINE __declspec(noinline)
#else
 #define TOVEL_NOINLINE
#endif
