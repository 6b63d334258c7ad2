/*
 * Moves scope samples, peaks, meters and values from the audio thread to the editor through one
 * shared array of atomic words. The tap merges peaks by maximum and the reader swaps them with 0,
 * so a peak is handed over once and the next one builds up from silence. The reader detects new
 * scope data by comparing the frame total with the one it saw last. Custom frames are read from
 * one of two slots, picked by the parity of their sequence.
 */
#include "tessaplate-bridge/telemetry.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "tessaplate-bridge/check.hpp"

namespace tessaplate_bridge::telemetry {

namespace {

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
float from_bits(std::uint32_t word) {
    return std::bit_cast<float>(word);
}

}  // namespace

// The initialisers depend on member order: array_ takes the pointer before words_ borrows from it,
// and the two counters are then loaded through words_, so a tap continues from the totals already
// in the array.
TelemetryTap::TelemetryTap(std::shared_ptr<WordArray> words, std::size_t base, std::uint32_t frame_words)
    : array_(std::move(words)), words_(array_->borrow()), base_(base), frame_words_(frame_words),
      total_(words_.load(base + WORD_TOTAL)), sequence_(words_.load(base + WORD_SEQUENCE)) {}

void TelemetryTap::write_samples(std::span<const std::span<const float>> channels) {
    const std::size_t count = channels.size() < 2 ? channels.size() : 2;
    if (count == 0)
        return;

    // Channels may differ in length; the shortest bounds the loops below, so no span is read past
    // its end.
    std::size_t frames = channels[0].size();
    for (std::size_t c = 1; c < count; ++c)
        if (channels[c].size() < frames)
            frames = channels[c].size();

    // The scope shows the mean of the shown channels, so two channels at 1.0 draw 1.0 and not 2.0.
    const float scale = 1.0f / static_cast<float>(count);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = channels[0][i];
        if (count == 2)
            sum = sum + channels[1][i];
        // The sum wraps at 2^32, a multiple of 4096, so the ring position runs on without a jump:
        // frame 4095 goes to slot 4095, frame 4096 to slot 0.
        const std::uint32_t frame = total_ + static_cast<std::uint32_t>(i);
        words_.store(base_ + WORD_SCOPE + frame % SCOPE_LEN, bits(sum * scale));
    }
    total_ += static_cast<std::uint32_t>(frames);
    // Published after the samples so a reader that sees the total finds them in the ring.
    words_.store(base_ + WORD_TOTAL, total_);

    if (frames > 0) {
        for (std::size_t c = 0; c < count; ++c) {
            float peak = 0.0f;
            for (std::size_t i = 0; i < frames; ++i) {
                const float magnitude = std::fabs(channels[c][i]);
                if (magnitude > peak)
                    peak = magnitude;  // NaN compares false: skipped
            }
            merge_peak(base_ + WORD_PEAKS + c, peak);
        }
    }
    words_.store(base_ + WORD_CHANNELS, static_cast<std::uint32_t>(count));
}

void TelemetryTap::write_value(std::uint32_t slot, float value) {
    if (slot < ENGINE_VALUES)
        words_.store(base_ + WORD_VALUES + slot, bits(value));
}

void TelemetryTap::write_meter(std::uint32_t pair, float left, float right) {
    if (pair >= METER_PAIRS)
        return;
    merge_peak(base_ + WORD_METERS + 2 * pair, std::fabs(left));
    merge_peak(base_ + WORD_METERS + 2 * pair + 1, std::fabs(right));
}

void TelemetryTap::merge_peak(std::size_t word, float magnitude) {
    // A NaN pattern is above every finite one as an unsigned word and would pin the peak until
    // taken; it carries no level, so it is left out like NaN samples.
    if (std::isnan(magnitude))
        return;
    // Non-negative floats sort like their bit patterns read as unsigned words, so an integer
    // maximum finds the louder peak: 0.5 is 0x3F000000 and 1.0 is 0x3F800000.
    words_.fetch_max(word, bits(magnitude));
}

TelemetryReader::TelemetryReader(ReaderWords words, std::size_t base, std::size_t capacity)
    : words_(std::move(words)), scratch_(capacity, 0.0f), capacity_(capacity), base_(base) {}

TelemetryReader TelemetryReader::over(ReaderWords words, std::size_t base) {
    std::size_t capacity = 0;
    const std::size_t len = words->len();
    if (len >= base + FIXED_WORDS) {
        // Each slot is a length word plus its data, hence the halving and the minus 1: at base 0
        // with 4148 words, 22 / 2 - 1 = 10 data words. The smaller of this and the declared size
        // keeps reads inside the array.
        const std::size_t room = (len - base - WORD_SLOTS) / 2 - 1;
        const std::size_t declared = words->load(base + WORD_FRAME_SIZE);
        capacity = declared < room ? declared : room;
    }
    return TelemetryReader(std::move(words), base, capacity);
}

Peaks TelemetryReader::take_peaks() {
    const std::uint32_t shown = words_->load(base_ + WORD_CHANNELS);
    if (shown == 0)
        return {};
    Peaks peaks;
    peaks.channels = shown < 2 ? shown : 2;
    peaks.left = from_bits(words_->swap(base_ + WORD_PEAKS, 0));
    if (shown != 1)
        peaks.right = from_bits(words_->swap(base_ + WORD_PEAKS + 1, 0));
    return peaks;
}

std::pair<float, float> TelemetryReader::take_engine_peaks(std::uint32_t pair) {
    if (pair >= METER_PAIRS)
        return {0.0f, 0.0f};
    const float left = from_bits(words_->swap(base_ + WORD_METERS + 2 * pair, 0));
    const float right = from_bits(words_->swap(base_ + WORD_METERS + 2 * pair + 1, 0));
    return {left, right};
}

std::array<float, ENGINE_VALUES> TelemetryReader::engine_values() const {
    std::array<std::uint32_t, ENGINE_VALUES> raw{};
    words_->load_range(base_ + WORD_VALUES, raw);
    std::array<float, ENGINE_VALUES> values{};
    for (std::size_t i = 0; i < ENGINE_VALUES; ++i)
        values[i] = from_bits(raw[i]);
    return values;
}

bool TelemetryReader::scope(std::span<float, SCOPE_LEN> dest) {
    const std::uint32_t total = words_->load(base_ + WORD_TOTAL);
    std::array<std::uint32_t, SCOPE_LEN> ring;
    words_->load_range(base_ + WORD_SCOPE, ring);
    // Slot total % 4096 is the next to be overwritten and so holds the oldest sample: with a total
    // of 5000, reading starts at slot 904 and ends at 903.
    for (std::size_t k = 0; k < SCOPE_LEN; ++k)
        dest[k] = from_bits(ring[(total + k) % SCOPE_LEN]);
    // Compared for inequality and not for greater, because the total wraps.
    const bool fresh = total != last_total_;
    last_total_ = total;
    return fresh;
}

bool TelemetryReader::scope_fresh() const {
    return words_->load(base_ + WORD_TOTAL) != last_total_;
}

bool TelemetryReader::poll_frame() {
    std::uint32_t sequence = words_->load(base_ + WORD_SEQUENCE);
    if (sequence == 0 || sequence == last_sequence_)
        return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::size_t slot = base_ + WORD_SLOTS + (sequence % 2) * (capacity_ + 1);
        std::size_t length = words_->load(slot);
        if (length > capacity_)
            length = capacity_;
        for (std::size_t i = 0; i < length; ++i)
            scratch_[i] = from_bits(words_->load(slot + 1 + i));
        // The copy counts only if the sequence stood still while it was made; otherwise it may mix
        // two frames, and the loop tries again with the newer sequence, four times at most. Until
        // then frame_ keeps the previous frame.
        if (words_->load(base_ + WORD_SEQUENCE) == sequence) {
            frame_.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(length));
            last_sequence_ = sequence;
            return true;
        }
        sequence = words_->load(base_ + WORD_SEQUENCE);
        if (sequence == 0 || sequence == last_sequence_)
            return false;
    }
    return false;
}

Telemetry telemetry_with_frame(std::size_t frame_words) {
    if (frame_words > MAX_FRAME) {
        const std::string message = "a frame of " + std::to_string(frame_words) + " words is over MAX_FRAME";
        stop_program(message.c_str());
    }
    auto words = std::make_shared<WordArray>(FIXED_WORDS + 2 * frame_words);
    // Must come before over(), which reads this word to set the reader's capacity; a 0 found there
    // would give capacity 0.
    words->store(WORD_FRAME_SIZE, static_cast<std::uint32_t>(frame_words));
    TelemetryTap tap(words, 0, static_cast<std::uint32_t>(frame_words));
    TelemetryReader reader = TelemetryReader::over(words, 0);
    return Telemetry{std::move(words), std::move(tap), std::move(reader)};
}

}  // namespace tessaplate_bridge::telemetry
