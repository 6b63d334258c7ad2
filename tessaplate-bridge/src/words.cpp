/*
 * Implements the shared words on top of standard atomics. Single-word access goes through one
 * bounds check that stops the program on a bad index. Loads acquire and stores release, so a
 * thread that sees a stored word also sees what the writer did before storing it.
 */
#include "tessaplate-bridge/words.hpp"

#include <cstdio>
#include <cstdlib>

#include "tessaplate-bridge/check.hpp"

namespace tessaplate_bridge {

void stop_program(const char* message) noexcept {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

std::atomic<std::uint32_t>& BorrowedWords::at(std::size_t index) const {
    check_index(index, words_.size(), "shared word index out of range");
    return words_[index];
}

std::uint32_t BorrowedWords::load(std::size_t index) const {
    return at(index).load(std::memory_order_acquire);
}

void BorrowedWords::store(std::size_t index, std::uint32_t word) {
    at(index).store(word, std::memory_order_release);
}

std::uint32_t BorrowedWords::swap(std::size_t index, std::uint32_t word) {
    return at(index).exchange(word, std::memory_order_acq_rel);
}

std::uint32_t BorrowedWords::fetch_or(std::size_t index, std::uint32_t bits) {
    return at(index).fetch_or(bits, std::memory_order_acq_rel);
}

std::uint32_t BorrowedWords::fetch_add(std::size_t index, std::uint32_t amount) {
    return at(index).fetch_add(amount, std::memory_order_acq_rel);
}

CompareExchange BorrowedWords::compare_exchange(std::size_t index, std::uint32_t expected,
                                                std::uint32_t desired) {
    const bool ok = at(index).compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                      std::memory_order_acquire);
    // On failure the exchange overwrites the local copy of expected with the word found, so it is
    // the previous word in both cases.
    return {ok, expected};
}

std::uint32_t BorrowedWords::fetch_max(std::size_t index, std::uint32_t word) {
    auto& cell = at(index);
    std::uint32_t seen = cell.load(std::memory_order_relaxed);
    // A failed exchange refreshes seen, so the loop ends once word is stored or something at least
    // as large is found: with 5 held, a 3 writes nothing and 5 is answered.
    while (seen < word &&
           !cell.compare_exchange_weak(seen, word, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    return seen;
}

void BorrowedWords::load_range(std::size_t first, std::span<std::uint32_t> dest) const {
    if (dest.empty())
        return;
    check_index(first, words_.size(), "shared word index out of range");
    // Checking both ends covers the whole run. Each word is loaded atomically, but the range is no
    // snapshot: a writer may change later words during the copy.
    check_index(first + dest.size() - 1, words_.size(), "shared word index out of range");
    for (std::size_t i = 0; i < dest.size(); ++i)
        dest[i] = words_[first + i].load(std::memory_order_acquire);
}

WordArray::WordArray(std::size_t len)
    : words_(std::make_unique<std::atomic<std::uint32_t>[]>(len)),
      view_(std::span<std::atomic<std::uint32_t>>(words_.get(), len)) {
    for (std::size_t i = 0; i < len; ++i)
        words_[i].store(0, std::memory_order_relaxed);
}

}  // namespace tessaplate_bridge
