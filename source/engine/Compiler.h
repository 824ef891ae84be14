#pragma once

// What the engine asks of the compiler and the processor, in one place.
//
// TOVEL_SIMD: the detector filters run in SSE lanes (x86-64; TOVEL_NO_SIMD turns them off,
// for the build that checks the plain path). TOVEL_WIDE_VECTORS: AVX code is compiled per
// function and chosen at run time, so the build still runs on any x86-64 processor; not
// on Windows, where GCC does not align the stack for 256-bit spills.

#if (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)) && ! defined(TOVEL_NO_SIMD)
 #define TOVEL_SIMD 1
#else
 #define TOVEL_SIMD 0
#endif

#if TOVEL_SIMD && defined(__GNUC__) && defined(__x86_64__) && ! defined(_WIN32)
 #define TOVEL_WIDE_VECTORS 1
 #define TOVEL_AVX __attribute__ ((target ("avx")))
#else
 #define TOVEL_WIDE_VECTORS 0
#endif

#if defined(__GNUC__)
 #define TOVEL_NOINLINE __attribute__ ((noinline))
#elif defined(_MSC_VER)
 #define TOVEL_NOINLINE __declspec(noinline)
#else
 #define TOVEL_NOINLINE
#endif

// Inlined in optimised builds whatever the compiler's own weighing says; a plain inline
// in debug builds, so they stay debuggable.
#if defined(NDEBUG) && defined(__GNUC__)
 #define TOVEL_FORCE_INLINE inline __attribute__ ((always_inline))
#elif defined(NDEBUG) && defined(_MSC_VER)
 #define TOVEL_FORCE_INLINE __forceinline
#else
 #define TOVEL_FORCE_INLINE inline
#endif
