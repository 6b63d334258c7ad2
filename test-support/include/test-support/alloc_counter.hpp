#pragma once
// Counts heap allocations while a CountAllocations lives. Linking this library replaces every
// form of operator new and delete (plain, array, aligned, sized, nothrow) in the executable,
// so nothing allocates past the count, and a sanitizer sees each block freed the way it was
// made.
#include <cstddef>

namespace test_support {

enum class Threads { This, All };

class CountAllocations {
  public:
    explicit CountAllocations(Threads threads = Threads::This);
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    // Allocations counted since this counter began.
    std::size_t count() const;
    // Bytes asked for since this counter began.
    std::size_t bytes() const;

  private:
    Threads threads_;
};

// Every allocation of the process so far, counted or not, and the bytes they asked for.
std::size_t total_allocations();
std::size_t total_bytes_requested();

}  // namespace test_support
