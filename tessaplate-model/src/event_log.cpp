/*
 * Keeps model events in a ring buffer for readers that each hold a 64-bit cursor. base_ is the
 * position of the oldest entry still kept and head_ is its slot. push appends, read moves a cursor
 * to the end, and compact drops what the given cursors have all passed.
 */
#include "tessaplate-model/event_log.hpp"

#include <algorithm>

namespace tessaplate_model {

EventLog::Runs EventLog::read(std::uint64_t& cursor) const {
    // A cursor behind base_ starts at the oldest kept entry.
    const std::uint64_t skip64 = cursor > base_ ? cursor - base_ : 0;
    cursor = end();
    Runs runs;
    if (skip64 >= count_)
        return runs;
    const std::size_t skip = static_cast<std::size_t>(skip64);
    const std::size_t cap = ring_.size();
    // The mask acts as a modulo because capacities are 64 doubled as needed. With capacity 64,
    // start 60 and 10 unread entries, the runs are slots 60 to 63 and 0 to 5.
    const std::size_t start = (head_ + skip) & (cap - 1);
    const std::size_t n = count_ - skip;
    const std::size_t first_len = std::min(n, cap - start);
    runs.first = std::span<const ModelEvent>(ring_.data() + start, first_len);
    runs.second = std::span<const ModelEvent>(ring_.data(), n - first_len);
    return runs;
}

void EventLog::compact(std::span<const std::uint64_t> cursors) {
    if (cursors.empty())
        return;
    const std::uint64_t m = *std::min_element(cursors.begin(), cursors.end());
    const std::uint64_t n64 = m > base_ ? std::min<std::uint64_t>(m - base_, count_) : 0;
    const std::size_t n = static_cast<std::size_t>(n64);
    base_ += n;
    count_ -= n;
    // An emptied ring restarts at position 0 so the next entries lie in one run.
    head_ = count_ == 0 ? 0 : (head_ + n) & (ring_.size() - 1);
}

void EventLog::push(const ModelEvent& event) {
    if (count_ == ring_.size())
        grow();
    ring_[(head_ + count_) & (ring_.size() - 1)] = event;
    ++count_;
}

void EventLog::grow() {
    const std::size_t cap = ring_.empty() ? 64 : ring_.size() * 2;
    std::vector<ModelEvent> next(cap);
    for (std::size_t k = 0; k < count_; ++k)
        next[k] = ring_[(head_ + k) & (ring_.size() - 1)];
    ring_ = std::move(next);
    head_ = 0;
}

}  // namespace tessaplate_model
