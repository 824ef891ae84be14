#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

/** Denormals are flushed to zero, and read as zero, while the guard lives, exactly as
    juce::ScopedNoDenormals does. It is inline and leaves the control register alone when
    the host has set both flags already: writing that register holds up the floating-point
    work around it, which at the smallest block sizes costs more than the samples. */
class DenormalGuard final
{
public:
#if JUCE_USE_SSE_INTRINSICS
    DenormalGuard() noexcept : saved (_mm_getcsr())
    {
        if (! alreadyFlushing())
            _mm_setcsr (saved | flushFlags);
    }

    ~DenormalGuard()
    {
        if (! alreadyFlushing())
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushFlags = 0x8040; // flush-to-zero | denormals-are-zero

    bool alreadyFlushing() const noexcept { return (saved & flushFlags) == flushFlags; }

    const unsigned int saved;
#else
    DenormalGuard() = default;

private:
    juce::ScopedNoDenormals guard;
#endif

    JUCE_DECLARE_NON_COPYABLE (DenormalGuard)
};
