#pragma once
// The engine link: carries parameter values and editor messages between the editor (host main
// thread) and the engine (host audio thread) without locks, and without allocation on the
// engine side. Two ends are built together by bridge_with_frame:
//   UiLink    - the editor's end, behind the EngineLink interface;
//   EngineEnd - drains the queue into the engine, applies whole-patch loads, publishes host
//               value changes and seeds a freshly built engine.
// Between them pass only the Shared record, one bounded SPSC queue of EngineEvent and the
// telemetry words. Values cross as 32-bit float bit patterns in plain units.
//
// Non-finite values never enter the value words: an editor value or a loaded value that is not
// finite becomes the parameter's default, and a non-finite host value is refused.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tessaplate-bridge/check.hpp"
#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-bridge/event.hpp"
#include "tessaplate-bridge/function_ref.hpp"
#include "tessaplate-bridge/ring.hpp"
#include "tessaplate-bridge/telemetry.hpp"

namespace tessaplate_bridge {

// The record both ends share. Built once; every field is allocated by the constructor.
struct Shared {
    Shared(std::span<const float> initial, std::size_t n, std::span<const float> defaults);

    std::size_t size() const { return n; }
    // 64-bit words of `dirty`, one bit per parameter.
    static std::size_t dirty_words(std::size_t n) { return (n + 63) / 64; }
    float ui_value(std::size_t index) const {
        return std::bit_cast<float>(ui_words[index].load(std::memory_order_acquire));
    }
    float host_value(std::size_t index) const {
        return std::bit_cast<float>(host_words[index].load(std::memory_order_acquire));
    }
    // The value a word takes in place of a non-finite one.
    float default_value(std::size_t index) const { return defaults[index]; }

    const std::size_t n;
    // The latest value the editor set, or the host when it set the parameter since.
    const std::unique_ptr<std::atomic<std::uint32_t>[]> ui_words;
    const std::unique_ptr<std::atomic<std::uint32_t>[]> host_words;  // host's latest values
    const std::unique_ptr<std::atomic<std::uint64_t>[]> dirty;       // host word changed, untaken
    std::atomic<std::uint64_t> dropped{0};  // editor messages lost to a full queue; never reset
    std::atomic<std::uint8_t> resync{0};    // a message was lost; taken by the next drain
    std::atomic<std::uint8_t> loaded{0};    // a whole patch was loaded; taken by take_load
    const std::vector<float> defaults;      // finite stand-ins, one per parameter
};

using EventRing = SpscRing<EngineEvent>;

// The editor's handle on the engine.
class EngineLink {
  public:
    virtual ~EngineLink() = default;
    // Queues one message; a SetParam first stores its value into the UI word.
    virtual void send(const EngineEvent& event) = 0;
    // Calls back once per parameter the host side changed since the last poll, ascending, with
    // the newest value.
    virtual void poll_host(FunctionRef<void(std::uint32_t, float)> on_value) = 0;
    // Hands a whole patch to the engine end (applied at its next block).
    virtual void load(std::span<const float> values) = 0;
    virtual telemetry::TelemetryReader& telemetry() = 0;
};

// How activation seeds a new engine.
class EngineSide {
  public:
    virtual ~EngineSide() = default;
    virtual float seed(std::uint32_t index) const = 0;
};

// The UI end; main thread only.
class UiLink final : public EngineLink {
  public:
    UiLink(telemetry::TelemetryReader reader, std::shared_ptr<Shared> shared,
           std::shared_ptr<EventRing> queue);
    // The queue has one producer: a copy would be a second one.
    UiLink(const UiLink&) = delete;
    UiLink& operator=(const UiLink&) = delete;
    UiLink(UiLink&&) noexcept = default;
    UiLink& operator=(UiLink&&) noexcept = default;

    void send(const EngineEvent& event) override;
    void poll_host(FunctionRef<void(std::uint32_t, float)> on_value) override;
    void load(std::span<const float> values) override;
    telemetry::TelemetryReader& telemetry() override { return reader_; }

    std::uint64_t dropped() const { return shared_->dropped.load(std::memory_order_relaxed); }

  private:
    telemetry::TelemetryReader reader_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EventRing> queue_;  // producer side
};

// The engine end; used by one thread at a time (audio thread while active, main thread while
// inactive). Allocates nothing after construction.
class EngineEnd final : public EngineSide {
  public:
    EngineEnd(std::shared_ptr<Shared> shared, std::shared_ptr<EventRing> queue, telemetry::TelemetryTap tap);
    // The queue has one consumer: the end is moved between threads, never copied.
    EngineEnd(const EngineEnd&) = delete;
    EngineEnd& operator=(const EngineEnd&) = delete;
    EngineEnd(EngineEnd&&) noexcept = default;
    EngineEnd& operator=(EngineEnd&&) noexcept = default;

    // Applies a pending whole-patch load to the engine: discards the queued messages, begins one
    // patch change and sets every value in ascending order. Answers whether a load was applied.
    template <engine::Engine E>
    bool take_load(E& engine) {
        if (shared_->loaded.exchange(0, std::memory_order_acquire) == 0)
            return false;
        discard_queued();
        for (std::uint32_t i = 0; i < size(); ++i) {
            const float value = shared_->ui_value(i);
            values_[i] = value;
            if (i == 0)
                engine.begin_patch_change();
            engine.set_param(i, value);
        }
        return true;
    }

    // The same without an engine (main thread while inactive): the loaded values go into this
    // end's copy, from which the next activation seeds the engine.
    bool take_load();

    // Hands queued messages to on_event in queue order, up to a LoadMarker (consumed, never
    // handed on). After a lost message it first discards the queue and delivers a SetParam for
    // every parameter from the UI words. Answers whether that resync happened.
    template <typename F>
    bool drain(F&& on_event) {
        const bool resynced = shared_->resync.exchange(0, std::memory_order_acquire) != 0;
        if (resynced) {
            discard_queued();
            for (std::uint32_t i = 0; i < size(); ++i) {
                const float value = shared_->ui_value(i);
                values_[i] = value;
                on_event(EngineEvent::set_param(i, value));
            }
        }
        while (const auto event = queue_->try_pop()) {
            if (event->tag == EventTag::LoadMarker)
                break;
            if (event->tag == EventTag::SetParam) {
                check_index(event->index, size(), "engine event for a parameter outside the table");
                values_[event->index] = event->value;
            }
            on_event(*event);
        }
        return resynced;
    }

    // Records a value the host (or the engine side) set, for the editor's next poll and for a
    // later resync or load. A non-finite value is refused.
    void publish_host(std::uint32_t index, float value);

    // The UI word while a load is pending (the flag is left for the first block), else this
    // end's copy.
    float seed(std::uint32_t index) const override;

    std::uint32_t size() const { return static_cast<std::uint32_t>(values_.size()); }
    // What the engine was last told, per parameter.
    std::span<const float> values() const { return values_; }
    telemetry::TelemetryTap& telemetry() { return tap_; }

  private:
    // Pops until the queue is empty or a LoadMarker was popped.
    void discard_queued();

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EventRing> queue_;  // consumer side
    std::vector<float> values_;
    telemetry::TelemetryTap tap_;
};

// Builds both ends: the value words from `initial` (n words; missing or non-finite entries take
// the default), a queue of `capacity` events and telemetry words for frames of `frame_words`.
// `defaults` gives each parameter's default; when empty, the initial values are the defaults.
std::pair<UiLink, EngineEnd> bridge_with_frame(std::span<const float> initial, std::size_t n,
                                               std::size_t capacity, std::size_t frame_words,
                                               std::span<const float> defaults = {});

}  // namespace tessaplate_bridge
