#pragma once
// The instrument's custom-drawn controls as editor widgets, and the registrations that fit the
// editor state to the faceplate: the operator readouts and role tags, the operator and
// pitch-envelope graphs, the algorithm display and picker, and the matrix button's count.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessaplate-core/lcd.hpp"
#include "tessaplate-core/meter.hpp"
#include "tessaplate-text/text.hpp"
#include "tessaplate/editor_widget.hpp"
#include "zorta/display_text.hpp"
#include "zorta/readouts.hpp"

namespace tessaplate {
class EditorState;
}

namespace zorta::live {

// An operator's ratio or fixed frequency and its detune, on a 116 x 10 dot LCD.
class Readout final : public tessaplate::EditorWidget {
  public:
    explicit Readout(std::uint32_t op);

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    bool refresh(std::span<const float> values);
    const tessaplate_core::LcdBitmap& bitmap() const { return bitmap_; }

  private:
    tessaplate_core::LcdBitmap bitmap_;
    std::uint32_t op_;
    ReadoutTexts drawn_;
    // The texts are made from these few values alone: while their bits stay as they were, the
    // texts would come out the same, so they are not formatted again.
    std::array<std::uint32_t, 6> inputs_{};
    std::size_t inputs_size_ = 0;
    bool inputs_known_ = false;
};

// "CAR" or "MOD" beside an operator's knobs, from the current algorithm.
class Role final : public tessaplate::EditorWidget {
  public:
    explicit Role(std::uint32_t op) : op_(op) {}

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    bool refresh(std::span<const float> values);
    bool carrier() const { return role_ == 1; }

  private:
    std::uint32_t op_;
    std::uint8_t role_ = 2;  // 0 modulator, 1 carrier, 2 not known yet
};

// The limiter's gain reduction as a bar hanging from the top: 20 dB fills it.
class GrMeter final : public tessaplate::EditorWidget {
  public:
    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    GainReductionFall& fall() { return fall_; }

  private:
    GainReductionFall fall_;
};

// The output's last 1536 samples as a triggered trace on an 84 x 32 dot LCD.
class ScopeLcd final : public tessaplate::EditorWidget {
  public:
    ScopeLcd();

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    // `update` over a scope read counter and the raw samples, oldest first.
    bool refresh(std::uint64_t reads, std::span<const float> raw);
    const tessaplate_core::LcdBitmap& bitmap() const { return bitmap_; }

  private:
    tessaplate_core::LcdBitmap bitmap_;
    std::vector<float> samples_;
    std::uint64_t drawn_reads_ = 0;
    std::array<int, SCOPE_COLS> drawn_rows_{};
    bool drawn_ = false;
};

// The output meter's look: 22 segments from -60 to 0 dB in the faceplate's reds, peaks held for
// 1.5 s, level and peak falling at 24 dB/s.
tessaplate_core::MeterStyle output_meter_style();

// Registers the widgets and the algorithm picker for their controls; each replaces an earlier
// registration.
void install(tessaplate::EditorState& state, ScaleCell scale, OperatorCell op_state);

}  // namespace zorta::live

namespace zorta::matrix {

// The matrix button: its push highlight and the number of active routes.
class CountKey final : public tessaplate::EditorWidget {
  public:
    CountKey();

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    bool refresh(std::span<const float> values);
    std::uint32_t count() const { return count_; }

  private:
    tessaplate_text::Text text_;
    std::uint32_t count_ = 0;
};

// Registers the matrix page and the matrix button's widget, replacing earlier ones.
void install(tessaplate::EditorState& state);

}  // namespace zorta::matrix
