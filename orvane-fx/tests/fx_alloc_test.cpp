// Counts every allocation of this test binary, so real-time paths can be checked to
// allocate nothing.

#include <atomic>
#include <cstdlib>
#include <new>

#include "fx_support.hpp"

namespace {
std::atomic<uint64_t> g_allocations{0};
}

uint64_t fx_test::allocations() { return g_allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
