/*
 * Replaces the global allocation operators so that the allocating forms reach note() through plain
 * or aligned before any memory is taken. note() adds to the process totals on each call, and to
 * the calling thread's tally or the shared tally while a CountAllocations has switched that one
 * on. A counter holds nothing but its mode: starting one zeroes the matching tally and raises its
 * flag, and destroying it lowers the flag.
 */
#include "test-support/alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free themselves; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> counting_all{false};
std::atomic<std::size_t> all_count{0}, all_bytes{0};
// Thread-local, so a Threads::This counter sees its own thread alone and needs no atomics.
thread_local bool counting_here = false;
thread_local std::size_t here_count = 0, here_bytes = 0;
std::atomic<std::size_t> requested{0}, made{0};

// Runs inside operator new, so it must not allocate: doing so would re-enter it without end. It
// counts the request before malloc answers, so a failed allocation is counted too.
void note(std::size_t n) {
    requested.fetch_add(n, std::memory_order_relaxed);
    made.fetch_add(1, std::memory_order_relaxed);
    if (counting_here) {
        ++here_count;
        here_bytes += n;
    }
    if (counting_all.load(std::memory_order_relaxed)) {
        all_count.fetch_add(1, std::memory_order_relaxed);
        all_bytes.fetch_add(n, std::memory_order_relaxed);
    }
}

void* plain(std::size_t n) noexcept {
    note(n);
    // A request for zero bytes takes one, so that a null result means failure alone.
    return std::malloc(n == 0 ? 1 : n);
}

void* aligned(std::size_t n, std::align_val_t a) noexcept {
    note(n);
    const std::size_t al = static_cast<std::size_t>(a);
    // Rounds the size up to a multiple of the alignment, which aligned_alloc expects: 100 bytes at
    // 64 become 128, and 0 bytes become 64. note() has already recorded the size as asked.
    return std::aligned_alloc(al, (n + al - 1) / al * al == 0 ? al : (n + al - 1) / al * al);
}

}  // namespace

namespace test_support {

CountAllocations::CountAllocations(Threads threads) : threads_(threads) {
    if (threads_ == Threads::This) {
        // The tally belongs to the thread, not to the object: a second counter begun on this
        // thread restarts the first one's count.
        here_count = here_bytes = 0;
        counting_here = true;
    } else {
        all_count = 0;
        all_bytes = 0;
        counting_all = true;
    }
}

CountAllocations::~CountAllocations() {
    if (threads_ == Threads::This) {
        counting_here = false;
    } else {
        counting_all = false;
    }
}

std::size_t CountAllocations::count() const {
    // For Threads::This this reads the tally of the calling thread, so ask on the thread that
    // began the counter.
    return threads_ == Threads::This ? here_count : all_count.load();
}
std::size_t CountAllocations::bytes() const {
    return threads_ == Threads::This ? here_bytes : all_bytes.load();
}

std::size_t total_allocations() {
    return made.load();
}
std::size_t total_bytes_requested() {
    return requested.load();
}

}  // namespace test_support

// Out of line, so the compiler never pairs an inlined malloc with a visible free.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (void* p = plain(n))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    // Forwards to the scalar form, which does the counting; a note() here would count the block
    // twice.
    return operator new(n);
}
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return plain(n);
}
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return plain(n);
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = aligned(n, a))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a) {
    return operator new(n, a);
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return aligned(n, a);
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return aligned(n, a);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    // free takes blocks from malloc and aligned_alloc alike, so the sized, aligned and nothrow
    // deletes need nothing more.
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
