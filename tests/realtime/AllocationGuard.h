#pragma once

// Counts heap use on the current thread while a ScopedAllocationGuard is alive. The
// test binary replaces every global operator new and delete and the C allocation
// functions (JUCE's HeapBlock, used by AudioBuffer, allocates with malloc), so nothing
// that reaches the heap from inside the guard goes unseen.

namespace allocationguard
{
/** Heap calls (allocations and frees) seen on this thread while a guard was active. */
long heapCallsSeen() noexcept;

class ScopedAllocationGuard
{
public:
    ScopedAllocationGuard() noexcept;
    ~ScopedAllocationGuard();

    ScopedAllocationGuard (const ScopedAllocationGuard&) = delete;
    ScopedAllocationGuard& operator= (const ScopedAllocationGuard&) = delete;

    /** Heap calls made on this thread since the guard started. */
    long heapCalls() const noexcept;

private:
    long startCount;
    bool wasActive;
};
} // namespace allocationguard
