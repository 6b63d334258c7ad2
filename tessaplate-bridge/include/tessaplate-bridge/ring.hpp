#pragma once
// Single-producer single-consumer bounded ring with a fixed capacity.
// A push onto a full ring fails and leaves it unchanged; a pop from an empty ring gives nothing;
// neither blocks. All storage is allocated by the constructor.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace tessaplate_bridge {

template <typename T>
requires std::is_trivially_copyable_v<T>
class SpscRing {
  public:
    // capacity: the number of elements that fit (all of them usable), at least 1.
    explicit SpscRing(std::size_t capacity)
        : capacity_(capacity == 0 ? 1 : capacity), slots_(std::make_unique<T[]>(capacity_)) {}

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // Producer thread only.
    bool try_push(const T& item) {
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        if (write - producer_read_ >= capacity_) {
            producer_read_ = read_.load(std::memory_order_acquire);
            if (write - producer_read_ >= capacity_)
                return false;
        }
        slots_[write % capacity_] = item;
        // The slot is written before the new position is published.
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only.
    std::optional<T> try_pop() {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        if (read == consumer_write_) {
            consumer_write_ = write_.load(std::memory_order_acquire);
            if (read == consumer_write_)
                return std::nullopt;
        }
        T item = slots_[read % capacity_];
        // The slot is read before it is handed back to the producer.
        read_.store(read + 1, std::memory_order_release);
        return item;
    }

    // A snapshot only; exact when called by either side while the other is idle.
    std::size_t size() const {
        return static_cast<std::size_t>(write_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_acquire));
    }

  private:
    const std::size_t capacity_;
    const std::unique_ptr<T[]> slots_;
    // Positions count every element ever pushed or popped; 64 bits never wrap in practice.
    // Producer's block.
    alignas(64) std::atomic<std::uint64_t> write_{0};
    std::uint64_t producer_read_ = 0;  // last read position the producer saw
    // Consumer's block.
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::uint64_t consumer_write_ = 0;  // last write position the consumer saw
};

}  // namespace tessaplate_bridge
