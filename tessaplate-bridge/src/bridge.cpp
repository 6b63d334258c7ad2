#include "tessaplate-bridge/bridge.hpp"

#include <cmath>

namespace tessaplate_bridge {

namespace {

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

std::vector<float> finite_defaults(std::span<const float> defaults, std::span<const float> initial,
                                   std::size_t n) {
    const std::span<const float> source = defaults.empty() ? initial : defaults;
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < n && i < source.size(); ++i)
        if (std::isfinite(source[i]))
            out[i] = source[i];
    return out;
}

}  // namespace

Shared::Shared(std::span<const float> initial, std::size_t n_, std::span<const float> defaults_)
    : n(n_), ui_words(std::make_unique<std::atomic<std::uint32_t>[]>(n_)),
      host_words(std::make_unique<std::atomic<std::uint32_t>[]>(n_)),
      dirty(std::make_unique<std::atomic<std::uint64_t>[]>(dirty_words(n_))),
      defaults(finite_defaults(defaults_, initial, n_)) {
    for (std::size_t i = 0; i < n; ++i) {
        const float value = i < initial.size() && std::isfinite(initial[i]) ? initial[i] : defaults[i];
        ui_words[i].store(bits(value), std::memory_order_relaxed);
        host_words[i].store(bits(value), std::memory_order_relaxed);
    }
    for (std::size_t w = 0; w < dirty_words(n); ++w)
        dirty[w].store(0, std::memory_order_relaxed);
}

UiLink::UiLink(telemetry::TelemetryReader reader, std::shared_ptr<Shared> shared,
               std::shared_ptr<EventRing> queue)
    : reader_(std::move(reader)), shared_(std::move(shared)), queue_(std::move(queue)) {}

void UiLink::send(const EngineEvent& event) {
    EngineEvent queued = event;
    switch (event.tag) {
    case EventTag::SetParam:
        check_index(event.index, shared_->n, "engine event for a parameter outside the table");
        if (!std::isfinite(queued.value))
            queued.value = shared_->default_value(event.index);
        // Stored before the push: a message lost to a full queue is restored from this word.
        shared_->ui_words[event.index].store(bits(queued.value), std::memory_order_release);
        break;
    case EventTag::GestureBegin:
    case EventTag::GestureEnd:
        check_index(event.index, shared_->n, "engine event for a parameter outside the table");
        break;
    default:
        break;
    }
    if (!queue_->try_push(queued)) {
        shared_->dropped.fetch_add(1, std::memory_order_relaxed);
        // Release: the engine end that takes the flag sees every UI word stored before it.
        shared_->resync.store(1, std::memory_order_release);
    }
}

void UiLink::poll_host(FunctionRef<void(std::uint32_t, float)> on_value) {
    const std::size_t words = Shared::dirty_words(shared_->n);
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t pending = shared_->dirty[w].exchange(0, std::memory_order_acquire);
        while (pending != 0) {
            const auto bit = static_cast<std::uint32_t>(std::countr_zero(pending));
            pending &= pending - 1;
            const auto index = static_cast<std::uint32_t>(64 * w + bit);
            on_value(index, shared_->host_value(index));
        }
    }
}

void UiLink::load(std::span<const float> values) {
    const std::size_t count = values.size() < shared_->n ? values.size() : shared_->n;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = std::isfinite(values[i]) ? values[i] : shared_->default_value(i);
        shared_->ui_words[i].store(bits(value), std::memory_order_release);
    }
    // Set after every word, so the engine end that takes it sees the whole patch.
    shared_->loaded.store(1, std::memory_order_release);
}

EngineEnd::EngineEnd(std::shared_ptr<Shared> shared, std::shared_ptr<EventRing> queue,
                     telemetry::TelemetryTap tap)
    : shared_(std::move(shared)), queue_(std::move(queue)), values_(shared_->n), tap_(std::move(tap)) {
    for (std::size_t i = 0; i < values_.size(); ++i)
        values_[i] = shared_->ui_value(i);
}

bool EngineEnd::take_load() {
    if (shared_->loaded.exchange(0, std::memory_order_acquire) == 0)
        return false;
    discard_queued();
    for (std::uint32_t i = 0; i < size(); ++i)
        values_[i] = shared_->ui_value(i);
    return true;
}

void EngineEnd::publish_host(std::uint32_t index, float value) {
    check_index(index, values_.size(), "host value for a parameter outside the table");
    if (!std::isfinite(value))
        return;
    values_[index] = value;
    // The UI word follows too: a resync or a load re-applies the UI words, and the editor takes
    // host values without sending them back, so a word left at the editor's older value would
    // revert the host's change in the engine and report the old value to the host as an edit.
    shared_->ui_words[index].store(bits(value), std::memory_order_release);
    shared_->host_words[index].store(bits(value), std::memory_order_release);
    // Release: the editor that takes this bit reads a host word at least this new.
    shared_->dirty[index / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_release);
}

float EngineEnd::seed(std::uint32_t index) const {
    check_index(index, values_.size(), "seed for a parameter outside the table");
    // Activation runs while no audio thread does; the flag stays for the first block.
    if (shared_->loaded.load(std::memory_order_acquire) != 0)
        return shared_->ui_value(index);
    return values_[index];
}

void EngineEnd::discard_queued() {
    while (const auto event = queue_->try_pop())
        if (event->tag == EventTag::LoadMarker)
            break;
}

std::pair<UiLink, EngineEnd> bridge_with_frame(std::span<const float> initial, std::size_t n,
                                               std::size_t capacity, std::size_t frame_words,
                                               std::span<const float> defaults) {
    auto shared = std::make_shared<Shared>(initial, n, defaults);
    auto queue = std::make_shared<EventRing>(capacity);
    auto telemetry = telemetry::telemetry_with_frame(frame_words);
    UiLink ui(std::move(telemetry.reader), shared, queue);
    EngineEnd end(std::move(shared), std::move(queue), std::move(telemetry.tap));
    return {std::move(ui), std::move(end)};
}

}  // namespace tessaplate_bridge
