/*
 * Replaces the C allocation functions and the global new and delete operators of the whole binary,
 * so that each call can be counted before it goes on to glibc. Counting happens only while the
 * calling thread has a guard active, and the flag and the counter are thread-local, so other
 * threads do not disturb a measurement. The counter is never reset; a guard remembers its value at
 * the start and reports the difference.
 */
#include "AllocationGuard.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own entry points, so the replacements below can allocate without recursing.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// Plain thread-locals of trivial type: reading them never allocates.
thread_local bool guardActive = false;
// Grows for the life of the thread, across all guards, so only differences between two readings
// say anything about one guard.
thread_local long heapCallCount = 0;

inline void noteHeapCall() noexcept
{
    if (guardActive)
        ++heapCallCount;
}

// Goes straight to glibc and not through the malloc below, so one new counts as one call, not two.
// A size of 0 becomes 1 because operator new has to return a non-null pointer on success.
void* allocate (size_t size)
{
    noteHeapCall();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    noteHeapCall();
    return __libc_memalign ((size_t) alignment, size == 0 ? 1 : size);
}

// Freeing null does no heap work and is not counted.
void release (void* p) noexcept
{
    if (p != nullptr)
        noteHeapCall();

    __libc_free (p);
}
} // namespace

//==============================================================================
extern "C"
{
void* malloc (size_t size)
{
    noteHeapCall();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteHeapCall();
    return __libc_calloc (count, size);
}

// Counts once, whether the block grows in place, moves or is freed.
void* realloc (void* p, size_t size)
{
    noteHeapCall();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    release (p);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteHeapCall();
    void* p = __libc_memalign (alignment, size);

    // This function reports failure by its return value, and the caller's pointer stays untouched.
    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}
}

//==============================================================================
void* operator new (size_t size)
{
    if (auto* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    if (auto* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

// The nothrow forms hand a null pointer to the caller instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;

    throw std::bad_alloc();
}

void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

// Every form of delete can share one release, because plain and aligned blocks both come from
// glibc's heap and its free needs neither size nor alignment.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

//==============================================================================
namespace allocationguard
{
long heapCallsSeen() noexcept
{
    return heapCallCount;
}

// Keeps the previous flag so that guards can nest: when an inner one ends, the outer one goes on
// counting.
ScopedAllocationGuard::ScopedAllocationGuard() noexcept : startCount (heapCallCount), wasActive (guardActive)
{
    guardActive = true;
}

ScopedAllocationGuard::~ScopedAllocationGuard()
{
    guardActive = wasActive;
}

// Has to be called on the thread that made the guard. If the counter stood at 5 at the start and
// one malloc and one free of a real block follow, it stands at 7 and the result is 2.
long ScopedAllocationGuard::heapCalls() const noexcept
{
    return heapCallCount - startCount;
}
} // namespace allocationguard
