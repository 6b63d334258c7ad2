#pragma once
// Shared helpers of the benchmarks.

#include <cstdio>
#include <cstddef>
#include <cstdlib>

namespace bench {

// An honesty check: a benchmark whose output stops being real must not report a
// figure. Ends the run with a message (the smoke test then fails).
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

}  // namespace bench

namespace bench {
// Printed before the benchmarks run (engine memory at activation and the like).
void print_preamble();
// Operator-lane samples per CPU second of the bare oscillator kernel on this
// machine, measured once (about a tenth of a second).
double bare_kernel_rate();
// Bytes allocated by the heap while counting is on.
void count_allocations(bool on);
std::size_t allocated_bytes();
}  // namespace bench
