#pragma once
// Telemetry words: live signal information the audio thread writes once per block and the
// editor reads on its timer, with no locks and no queue. Writers overwrite or merge, readers
// read or take.
//
// Word layout (relative to the base index), floats as bit patterns:
//   0            frames written in total, wrapping
//   1            channel count shown, min(output channels, 2)
//   2, 3         absolute output peaks of channel 0 and 1 since last taken
//   4 .. 11      engine meter pairs 0..3 (left, right), absolute peaks
//   12 .. 27     engine values 0..15
//   28 .. 4123   scope ring: frame s at 28 + s mod 4096
//   4124         frame sequence, 0 = no frame published yet
//   4125         frame size F
//   4126         frame slot 0 length, then F data words; then slot 1 length and F data words

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-bridge/words.hpp"

namespace tessaplate_bridge::telemetry {

inline constexpr std::size_t SCOPE_LEN = 4096;
inline constexpr std::size_t MAX_FRAME = 65536;
inline constexpr std::size_t ENGINE_VALUES = 16;
inline constexpr std::size_t METER_PAIRS = 4;

inline constexpr std::size_t WORD_TOTAL = 0;
inline constexpr std::size_t WORD_CHANNELS = 1;
inline constexpr std::size_t WORD_PEAKS = 2;
inline constexpr std::size_t WORD_METERS = 4;
inline constexpr std::size_t WORD_VALUES = 12;
inline constexpr std::size_t WORD_SCOPE = 28;
inline constexpr std::size_t WORD_SEQUENCE = 4124;
inline constexpr std::size_t WORD_FRAME_SIZE = 4125;
inline constexpr std::size_t WORD_SLOTS = 4126;
inline constexpr std::size_t FIXED_WORDS = 4128;  // the array holds FIXED_WORDS + 2F words

// Engine end, audio thread.
class TelemetryTap {
  public:
    TelemetryTap(std::shared_ptr<WordArray> words, std::size_t base, std::uint32_t frame_words);

    // Once per process call after every piece of the block was rendered: the scope samples,
    // the frame total and the output peaks, then the engine's meters and values.
    template <engine::Engine E>
    void write_block(E& engine, std::span<const std::span<const float>> channels) {
        write_samples(channels);
        engine.meters(engine::MeterWriter(
            [this](std::uint32_t pair, float left, float right) { write_meter(pair, left, right); }));
        engine.values(
            engine::ValueWriter([this](std::uint32_t slot, float value) { write_value(slot, value); }));
    }

    // The same channels as the engine rendered them (only the first two are read).
    template <engine::Engine E>
    void write_block(E& engine, engine::Channels channels) {
        std::array<std::span<const float>, 2> shown{};
        const std::size_t count = channels.size() < 2 ? channels.size() : 2;
        for (std::size_t c = 0; c < count; ++c)
            shown[c] = channels[c];
        write_block(engine, std::span<const std::span<const float>>(shown.data(), count));
    }

    // The scope ring, frame total, peaks and channel count of one block.
    void write_samples(std::span<const std::span<const float>> channels);
    // Value writer: slots 0..15, others ignored.
    void write_value(std::uint32_t slot, float value);
    // Meter writer: pairs 0..3 merged by absolute maximum, others ignored.
    void write_meter(std::uint32_t pair, float left, float right);

  private:
    void merge_peak(std::size_t word, float magnitude);

    std::shared_ptr<WordArray> array_;  // keeps the words alive
    BorrowedWords words_;
    std::size_t base_;
    [[maybe_unused]] std::uint32_t frame_words_;
    std::uint32_t total_;     // running frame total, wrapping at 2^32
    std::uint32_t sequence_;  // frame sequence; no frame writer exists yet
};

struct Peaks {
    std::uint32_t channels = 0;  // 0..2
    float left = 0.0f;
    float right = 0.0f;
};

// UI end, main thread.
class TelemetryReader {
  public:
    static TelemetryReader over(ReaderWords words, std::size_t base);

    // Takes the output peaks (swapped with 0); with no channel shown nothing is taken.
    Peaks take_peaks();
    // Takes meter pair 0..3 as (left, right); other pairs give (0, 0) and take nothing.
    std::pair<float, float> take_engine_peaks(std::uint32_t pair);
    std::array<float, ENGINE_VALUES> engine_values() const;
    // Fills dest oldest sample first, newest last; answers whether frames arrived since the
    // previous call.
    bool scope(std::span<float, SCOPE_LEN> dest);
    // Whether `scope` would answer that frames arrived, without copying the ring: one load.
    bool scope_fresh() const;
    // Answers whether a new custom frame was taken into frame().
    bool poll_frame();
    std::span<const float> frame() const { return frame_; }
    std::size_t frame_capacity() const { return capacity_; }

  private:
    TelemetryReader(ReaderWords words, std::size_t base, std::size_t capacity);

    std::vector<float> frame_;  // the current frame, empty until one is taken
    ReaderWords words_;
    std::vector<float> scratch_;
    std::size_t capacity_;
    std::size_t base_;
    std::uint32_t last_total_ = 0;     // frame total seen by the last scope call
    std::uint32_t last_sequence_ = 0;  // frame sequence last accepted
};

struct Telemetry {
    std::shared_ptr<WordArray> words;
    TelemetryTap tap;
    TelemetryReader reader;
};

// Builds the words for custom frames of `frame_words` words (at most MAX_FRAME; more stops the
// program), a tap and a reader over base 0.
Telemetry telemetry_with_frame(std::size_t frame_words);

}  // namespace tessaplate_bridge::telemetry
