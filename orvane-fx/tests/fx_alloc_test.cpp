// Counts every allocation of this test binary, so real-time paths can be checked to
// allocate nothing.

#include "fx_support.hpp"
#include "test-support/alloc_counter.hpp"

uint64_t fx_test::allocations() {
    return test_support::total_allocations();
}
