#pragma once
// Stores of atomic 32-bit words shared between the audio thread and the editor.
// An index at or beyond len() is a programming error and stops the program.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tessaplate_bridge {

struct CompareExchange {
    bool success;
    std::uint32_t previous;  // the word found (equal to the expected word on success)
};

class SharedWords {
  public:
    virtual ~SharedWords() = default;

    virtual std::size_t len() const = 0;
    virtual std::uint32_t load(std::size_t index) const = 0;
    virtual void store(std::size_t index, std::uint32_t word) = 0;
    virtual std::uint32_t swap(std::size_t index, std::uint32_t word) = 0;
    virtual std::uint32_t fetch_or(std::size_t index, std::uint32_t bits) = 0;
    virtual std::uint32_t fetch_add(std::size_t index, std::uint32_t amount) = 0;
    virtual CompareExchange compare_exchange(std::size_t index, std::uint32_t expected,
                                             std::uint32_t desired) = 0;
    bool is_empty() const { return len() == 0; }
    // Stores the unsigned maximum of the word and `word`; answers the previous word.
    virtual std::uint32_t fetch_max(std::size_t index, std::uint32_t word) = 0;
    // Fills `dest` with consecutive words from `first`.
    virtual void load_range(std::size_t first, std::span<std::uint32_t> dest) const = 0;
};

// A plain borrowed run of atomic words; the owner must outlive it.
class BorrowedWords final : public SharedWords {
  public:
    BorrowedWords() = default;
    explicit BorrowedWords(std::span<std::atomic<std::uint32_t>> words) : words_(words) {}

    std::size_t len() const override { return words_.size(); }
    std::uint32_t load(std::size_t index) const override;
    void store(std::size_t index, std::uint32_t word) override;
    std::uint32_t swap(std::size_t index, std::uint32_t word) override;
    std::uint32_t fetch_or(std::size_t index, std::uint32_t bits) override;
    std::uint32_t fetch_add(std::size_t index, std::uint32_t amount) override;
    CompareExchange compare_exchange(std::size_t index, std::uint32_t expected,
                                     std::uint32_t desired) override;
    std::uint32_t fetch_max(std::size_t index, std::uint32_t word) override;
    void load_range(std::size_t first, std::span<std::uint32_t> dest) const override;

  private:
    std::atomic<std::uint32_t>& at(std::size_t index) const;

    std::span<std::atomic<std::uint32_t>> words_;
};

// An owned array of words, all 0 at creation; shared by reference count between its users.
class WordArray final : public SharedWords {
  public:
    explicit WordArray(std::size_t len);

    std::size_t len() const override { return view_.len(); }
    std::uint32_t load(std::size_t index) const override { return view_.load(index); }
    void store(std::size_t index, std::uint32_t word) override { view_.store(index, word); }
    std::uint32_t swap(std::size_t index, std::uint32_t word) override { return view_.swap(index, word); }
    std::uint32_t fetch_or(std::size_t index, std::uint32_t bits) override {
        return view_.fetch_or(index, bits);
    }
    std::uint32_t fetch_add(std::size_t index, std::uint32_t amount) override {
        return view_.fetch_add(index, amount);
    }
    CompareExchange compare_exchange(std::size_t index, std::uint32_t expected,
                                     std::uint32_t desired) override {
        return view_.compare_exchange(index, expected, desired);
    }
    std::uint32_t fetch_max(std::size_t index, std::uint32_t word) override {
        return view_.fetch_max(index, word);
    }
    void load_range(std::size_t first, std::span<std::uint32_t> dest) const override {
        view_.load_range(first, dest);
    }

    // A borrowed view of the whole array, valid while this array lives.
    BorrowedWords borrow() const { return view_; }

  private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> words_;
    BorrowedWords view_;
};

// The boxed view of a word store that a telemetry reader holds.
using ReaderWords = std::shared_ptr<SharedWords>;

}  // namespace tessaplate_bridge
