// Counts heap bytes (the benchmark executable's own operator new) so the
// preamble can report what an engine allocates when it is activated.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench_common.hpp"
#include "zorta-engine/zorta_engine.hpp"

// These operators pair malloc with free themselves; GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> bytes{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) bytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (counting.load(std::memory_order_relaxed)) bytes.fetch_add(n, std::memory_order_relaxed);
  const std::size_t al = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace bench {

void count_allocations(bool on) {
  if (on) bytes = 0;
  counting = on;
}
std::size_t allocated_bytes() { return bytes.load(); }

void print_preamble() {
  for (float rate : {48000.0f, 96000.0f}) {
    count_allocations(true);
    auto e = std::make_unique<zorta_engine::ZortaEngine>(rate);
    for (uint32_t id = 0; id < 335; ++id) e->set_param(id, 0.0f);
    e->reset();
    count_allocations(false);
    std::printf("engine bytes allocated at activation, %.0f kHz: %zu\n", rate / 1000.0f, allocated_bytes());
  }
  std::printf("bare kernel: %.3g operator-lane samples per CPU second\n", bare_kernel_rate());
  std::fflush(stdout);
}

}  // namespace bench
