/*
 * Draws the parts of the editor that change while it runs and registers them under their control
 * ids. For Readout, Role, ScopeLcd and CountKey, update hands data from the EditorState to
 * refresh, which compares it with what was last shown and returns true when the picture has to
 * change; draw then paints from the stored result without looking at the state. The two install
 * functions supply the factories that make these widgets, the operator and algorithm displays, and
 * the panels. The widgets keep their own caches, so a refresh must store what it drew before the
 * next comparison can be right.
 */
#include "zorta/live.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tessaplate-core/dot_text.hpp"
#include "tessaplate-core/vector_widgets.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/lettering.hpp"
#include "zorta/algo.hpp"
#include "zorta/algo_lcd.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/lcd.hpp"
#include "zorta/matrix.hpp"
#include "zorta/matrix_page.hpp"
#include "zorta/params.hpp"

namespace zorta::live {

using tessaplate_core::ControlId;

namespace {

constexpr std::uint16_t READOUT_COLS = 116, READOUT_ROWS = 10;
constexpr tessaplate_core::Rgba CARRIER_COLOUR{168, 58, 34, 255};
constexpr tessaplate_core::Rgba MODULATOR_COLOUR{95, 91, 80, 255};
constexpr tessaplate_core::Rgba GR_COLOUR{217, 71, 43, 255};

// Rounds to the nearest device pixel, with halves going away from zero, so 16.5 becomes 17.
std::int64_t device(double v) {
    return std::llround(v);
}

}  // namespace

// ---- Readout

Readout::Readout(std::uint32_t op) : bitmap_(READOUT_COLS, READOUT_ROWS), op_(op) {}

// Works in two stages: unchanged inputs end the call before any text is formatted, and unchanged
// texts end it before the bitmap is touched. A parameter that the text depends on must be in
// FIELDS, or a change to it alone would never reach op_readout.
bool Readout::refresh(std::span<const float> values) {
    std::array<std::uint32_t, 6> inputs{};
    constexpr std::array<OpField, 6> FIELDS{OpField::RatioMode, OpField::FixedHz, OpField::Num,
                                            OpField::Denom,     OpField::Fine,    OpField::Detune};
    for (std::size_t f = 0; f < FIELDS.size(); ++f) {
        const std::uint32_t i = op_param(op_, FIELDS[f]);
        // A parameter beyond the end of values counts as 0. The bits are compared rather than the
        // floats, so a NaN equals itself and cannot force a new format on each call.
        inputs[f] = i < values.size() ? std::bit_cast<std::uint32_t>(values[i]) : 0;
    }
    // The size is part of the key because a missing parameter and a real 0 give the same entry in
    // inputs.
    if (inputs_known_ && inputs == inputs_ && values.size() == inputs_size_)
        return false;
    inputs_ = inputs;
    inputs_size_ = values.size();
    inputs_known_ = true;
    ReadoutTexts texts = op_readout(values, op_);
    // The inputs are already stored here, so values that lead to the same texts are formatted once
    // and then caught by the check above.
    if (texts == drawn_)
        return false;
    bitmap_.clear();
    const auto& font = lcd_font::FONT;
    bitmap_.text(font, 1, 1, texts.left, 1);
    // Right-aligned: a text 30 columns wide starts at column 86 and ends at column 115, the last
    // one.
    bitmap_.text(font, READOUT_COLS - static_cast<std::int32_t>(font.text_width(texts.right)), 1, texts.right,
                 1);
    drawn_ = std::move(texts);
    return true;
}

bool Readout::update(const tessaplate::EditorState& state) {
    return refresh(state.model().values());
}

void Readout::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                   const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    bitmap_.draw(pixmap, rect, transform, LCD_STYLE);
}

// ---- Role

bool Role::refresh(std::span<const float> values) {
    // Operators are either carrier (1) or modulator (0) in the chosen algorithm, so a change of
    // algorithm that leaves this operator's role alone needs no redraw.
    const std::uint8_t role = algo::entry(algo::number(values)).is_carrier(op_) ? 1 : 0;
    if (role == role_)
        return false;
    role_ = role;
    return true;
}

bool Role::update(const tessaplate::EditorState& state) {
    return refresh(state.model().values());
}

void Role::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    // refresh stores just 0 or 1, so a larger value means no role has been worked out yet and
    // nothing is drawn.
    if (role_ > 1)
        return;
    tessaplate_core::LcdBitmap grid(18, 7);
    grid.text(lcd_font::FONT, 0, 0, carrier() ? "CAR" : "MOD", 1);
    const tessaplate_core::Rgba colour = carrier() ? CARRIER_COLOUR : MODULATOR_COLOUR;
    const double s = transform.scale();
    // The floor keeps the offset whole: in a rect 16 high, (16 - 7) / 2 = 4.5 puts the lettering 4
    // below the top.
    const double left = rect.x + 4.0, top = rect.y + std::floor((rect.h - 7.0f) / 2.0f);
    for (std::int32_t j = 0; j < 7; ++j) {
        for (std::int32_t i = 0; i < 18; ++i) {
            if (!grid.get(i, j))
                continue;
            // One logical pixel per dot, snapped to whole device pixels and never thinner than one.
            const std::int64_t x0 = device((left + i) * s + transform.x0),
                               y0 = device((top + j) * s + transform.y0);
            // A dot's right edge uses the same formula as the next dot's left edge, so neighbours
            // meet without a gap even when dots differ in width. At scale 1.5 with no offset,
            // edges 10, 11 and 12 land on 15, 17 and 18. At scale 0.25, edges 10 and 11 both land
            // on 3, and the maximum widens that dot to one pixel.
            const std::int64_t x1 = std::max(device((left + i + 1) * s + transform.x0), x0 + 1);
            const std::int64_t y1 = std::max(device((top + j + 1) * s + transform.y0), y0 + 1);
            tessaplate_core::text::blend_span(pixmap, x0, y0, x1, y1, colour);
        }
    }
}

// ---- GrMeter

bool GrMeter::update(const tessaplate::EditorState& state) {
    // The time goes in with the value because fall_ keeps the shown level between calls; draw
    // reads that level and not the engine's.
    return fall_.update(state.now(), state.live().engine_values[0]);
}

void GrMeter::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                   const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    // A shown value of 20 or more fills the whole height; 5 gives 0.25, a bar over the top quarter
    // of the rect.
    const float f = std::clamp(fall_.shown() / 20.0f, 0.0f, 1.0f);
    // Written as a negated comparison so that a NaN, which passes through the clamp, also draws
    // nothing.
    if (!(f > 0.0f))
        return;
    // The bar starts at rect.y and grows downwards.
    tessaplate_core::text::fill_rect_aa(pixmap, {rect.x, rect.y, rect.w, f * rect.h}, GR_COLOUR, transform);
}

// ---- ScopeLcd

ScopeLcd::ScopeLcd() : bitmap_(SCOPE_COLS, SCOPE_ROWS) {
    samples_.reserve(SCOPE_SAMPLES);
}

// Two checks avoid a redraw: the read counter shows that no new samples came, and the computed
// rows show that new samples gave the same picture. drawn_ guards both until the first trace
// exists, since the stored counter and rows mean nothing before that.
bool ScopeLcd::refresh(std::uint64_t reads, std::span<const float> raw) {
    if (drawn_ && reads == drawn_reads_)
        return false;
    const auto rows = scope_trace(raw, samples_);
    // A host that plays silence brings new reads all the time; the same trace is not redrawn.
    const bool same = drawn_ && rows == drawn_rows_;
    // Stored before the comparison takes effect, so an unchanged trace is not computed again for
    // the same read.
    drawn_reads_ = reads;
    if (same)
        return false;
    drawn_rows_ = rows;
    bitmap_.clear();
    // Joins neighbouring columns, one line fewer than there are columns, so rows[c + 1] stays in
    // range.
    for (std::size_t c = 0; c + 1 < SCOPE_COLS; ++c) {
        bitmap_.line(static_cast<std::int32_t>(c), rows[c], static_cast<std::int32_t>(c + 1), rows[c + 1], 1);
    }
    drawn_ = true;
    return true;
}

bool ScopeLcd::update(const tessaplate::EditorState& state) {
    return refresh(state.live().scope_reads, state.live().scratch);
}

void ScopeLcd::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                    const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    bitmap_.draw(pixmap, rect, transform, LCD_STYLE);
}

// ---- install

tessaplate_core::MeterStyle output_meter_style() {
    // Turns 0..255 components into the 0..1 floats of ColourF with full opacity, so 217 becomes
    // about 0.851.
    auto colour = [](int r, int g, int b) {
        return tessaplate_core::ColourF{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                                        static_cast<float>(b) / 255.0f, 1.0f};
    };
    tessaplate_core::MeterStyle style;
    style.base = colour(20, 18, 19);
    style.hold = 1500.0;
    style.floor = -60.0f;
    style.top = 0.0f;
    style.gap = 1.0f;
    // The zone levels rise from -30 to -0.1 and lie between the floor of -60 and the top of 0.
    style.zones = {
        {{-30.0f, colour(122, 52, 34)}, {-6.0f, colour(217, 71, 43)}, {-0.1f, colour(255, 106, 58)}}};
    style.unlit = 0.18f;
    style.fall = 24.0f;
    style.peak_fall = 24.0f;
    style.segments = 22;
    return style;
}

// The lambdas capture scale and op_state by value because a factory can run after this function
// has returned, when references to the parameters would dangle.
void install(tessaplate::EditorState& state, ScaleCell scale, OperatorCell op_state) {
    using tessaplate::EditorState;
    state.live().meter_style = output_meter_style();
    state.set_meter_source(94, tessaplate::MeterSource::output_peaks());
    state.set_widget(95, [](const EditorState&) { return std::make_unique<GrMeter>(); });
    state.set_widget(6, [scale](const EditorState&) { return std::make_unique<algo::AlgoLcd>(scale); });
    state.set_widget(88, [](const EditorState&) { return std::make_unique<ScopeLcd>(); });
    state.set_widget(43, [scale](const EditorState&) {
        return std::make_unique<GraphLcd>(pitch_envelope(), PEG_LCD, scale);
    });
    // Operators count from 1, while the id formulas need a zero-based step, hence k - 1. Operator
    // 3 gets role 25, lcd 144 and readout 145. k is captured by value, as the loop variable is
    // gone when a factory runs later.
    for (std::uint32_t k = 1; k <= 6; ++k) {
        const auto readout = static_cast<ControlId>(123 + 11 * (k - 1));
        const auto role = static_cast<ControlId>(15 + 5 * (k - 1));
        const auto lcd = static_cast<ControlId>(122 + 11 * (k - 1));
        state.set_widget(readout, [k](const EditorState&) { return std::make_unique<Readout>(k); });
        state.set_widget(role, [k](const EditorState&) { return std::make_unique<Role>(k); });
        state.set_widget(lcd, [k, scale, op_state](const EditorState&) {
            return std::make_unique<OpLcd>(k, scale, op_state);
        });
    }
    state.set_panel(9, [](const EditorState& s) { return std::make_unique<algo::AlgoPicker>(s.model()); });
}

}  // namespace zorta::live

namespace zorta::matrix {

namespace {
constexpr tessaplate_core::ControlId MATRIX_BUTTON = 5;
constexpr tessaplate_core::Rgba COUNT_COLOUR{242, 238, 226, 255};
constexpr float COUNT_SIZE = 7.5f;
}  // namespace

CountKey::CountKey() = default;

bool CountKey::refresh(std::span<const float> values) {
    // The count is the whole picture, so swapping the source of a running route changes nothing
    // here.
    const std::uint32_t n = active_routes(values);
    if (n == count_)
        return false;
    count_ = n;
    return true;
}

bool CountKey::update(const tessaplate::EditorState& state) {
    return refresh(state.model().values());
}

void CountKey::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                    const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState& state) {
    // The key face goes first, since the number is painted over it.
    tessaplate_core::Push(tessaplate_core::PushPalette{{255, 255, 255, 22}, {255, 255, 255, 48}})
        .draw(pixmap, rect, transform, state);
    const auto lettering = tessaplate::Lettering::shared();
    const std::string text = std::to_string(count_);
    const float w = text_.width(*lettering.face, text, COUNT_SIZE, static_cast<float>(transform.scale()));
    const tessaplate_text::TextStyle style{*lettering.face, tessaplate_text::Colour::from(COUNT_COLOUR),
                                           COUNT_SIZE};
    // Half the measured width is taken off so that the number stays centred 13 units from the
    // right edge, whether it has one digit or two. With a right edge at 60 and a width of 8, the
    // text starts at 43.
    text_.draw(pixmap, text, style, transform, rect.x + rect.w - 13.0f - w / 2.0f,
               rect.y + rect.h / 2.0f + 3.0f);
}

void install(tessaplate::EditorState& state) {
    // The page edits the state that owns this factory, so the state outlives every page made.
    state.set_panel(MATRIX_BUTTON, [&state](const tessaplate::EditorState&) { return panel(state); });
    // The same id carries both the panel above and this widget, so the key that opens the page
    // also shows the route count.
    state.set_widget(MATRIX_BUTTON,
                     [](const tessaplate::EditorState&) { return std::make_unique<CountKey>(); });
}

}  // namespace zorta::matrix
