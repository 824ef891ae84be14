#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
 #include <xmmintrin.h>
 #define TOVEL_DENORMALS_IN_MXCSR 1
#else
 #define TOVEL_DENORMALS_IN_MXCSR 0
#endif

/** Denormals are flushed to zero, and read as zero, while the guard lives. It is inline
    and leaves the control register alone when the thread has set the flags already:
    writing that register holds up the floating-point work around it, which at the
    smallest block sizes costs more than the samples. The mode is the processor's, not
    the engine's SIMD code's: a build without the SIMD lanes flushes just the same. */
class DenormalGuard final
{
public:
    DenormalGuard() noexcept : saved (read())
    {
        if (! alreadyFlushing())
            write (saved | flushFlags);
    }

    ~DenormalGuard()
    {
        if (! alreadyFlushing())
            write (saved);
    }

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

private:
#if TOVEL_DENORMALS_IN_MXCSR
    using Register = unsigned int;
    static constexpr Register flushFlags = 0x8040; // flush-to-zero | denormals-are-zero

    static Register read() noexcept { return _mm_getcsr(); }
    static void write (Register value) noexcept { _mm_setcsr (value); }
#elif defined(__aarch64__) && defined(__GNUC__)
    using Register = unsigned long;
    static constexpr Register flushFlags = 1ul << 24; // FPCR.FZ

    // clang-format off
    static Register read() noexcept
    {
        Register value;
        asm volatile ("mrs %0, fpcr" : "=r"(value));
        return value;
    }

    static void write (Register value) noexcept { asm volatile ("msr fpcr, %0" : : "r"(value)); }
    // clang-format on
#else
    // No known flush mode: the arithmetic keeps its denormals.
    using Register = unsigned int;
    static constexpr Register flushFlags = 0;

    static Register read() noexcept { return 0; }
    static void write (Register) noexcept {}
#endif

    bool alreadyFlushing() const noexcept
    {
        return (saved & flushFlags) == flushFlags;
    }

    const Register saved;
};
