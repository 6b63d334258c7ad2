#pragma once
// The operator pages' envelope and key-scaling graphs and the pitch-envelope graph: their
// geometry in LCD dots, the corner handles the pointer drags, and the bindings that turn those
// drags into edits.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tessaplate-core/lcd.hpp"
#include "tessaplate-model/binding.hpp"
#include "zorta/display_text.hpp"

namespace zorta {

// ---- LCD geometry shared by every display of the faceplate

// Greenish background and unlit dots, dark lit dots, 2-pixel pitch, a faint sheen.
extern const tessaplate_core::LcdStyle LCD_STYLE;

struct LcdSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

struct Dot {
    std::int32_t col = 0;
    std::int32_t row = 0;
    friend bool operator==(const Dot&, const Dot&) = default;
};

// The dot under a logical point of a display of `size` drawn into `rect` at `scale` in
// `LCD_STYLE`; may lie outside the grid.
Dot lcd_dot_at(LcdSize size, const tessaplate_core::Rect& rect, float scale, float x, float y);
// The dot pitch drawn, in logical pixels.
float lcd_pitch_at(LcdSize size, const tessaplate_core::Rect& rect, float scale);

// ---- graphs

struct DotPoint {
    float x = 0.0f;
    float y = 0.0f;  // grows downwards
};

struct PlotBox {
    float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;  // dots
};

// An envelope: four rates and four levels, drawn as four segments from a start level.
struct Segments {
    std::optional<std::string> title;
    std::optional<std::uint32_t> curve;  // Exp / Lin parameter shown top right
    std::optional<std::uint32_t> depth;  // depth parameter shown top right
    std::array<std::uint32_t, 4> rates{};
    std::array<std::uint32_t, 4> levels{};
    PlotBox box;
    float start = 0.0f;  // 0..1, the level the envelope starts from
    bool rows = false;   // the rate and level rows under the plot

    // P0..P4 for the current values; P4 always sits on the right edge of the box.
    std::array<DotPoint, 5> points(const tessaplate_model::Model& model) const;
    // The x of corner k (1..4) with rate k at normalised `rate` and the other rates as they are.
    float corner_x(const tessaplate_model::Model& model, std::size_t k, float rate) const;
    float y(float level) const { return box.y1 - (box.y1 - box.y0) * level; }
};

// Keyboard level scaling: a break point and a depth and curve on each side of it.
struct KeyScale {
    PlotBox box;
    std::uint32_t left_depth = 0, right_depth = 0, left_curve = 0, right_curve = 0, break_point = 0;

    // The level offset in dB at a key (0..127) for the current values.
    float db(std::span<const float> values, int key) const;
    float mid() const { return (box.y0 + box.y1) / 2.0f; }
    float y(float db) const;
    float break_x(std::span<const float> values) const;
};

using Graph = std::variant<Segments, KeyScale>;

Graph op_envelope(std::uint32_t op);     // operator 1..6
Graph op_key_scaling(std::uint32_t op);  // operator 1..6
Graph pitch_envelope();

inline constexpr LcdSize OP_LCD{164, 54};
inline constexpr LcdSize PEG_LCD{62, 36};

// Rates, levels, then the curve and depth when present; a key scale's five parameters.
std::vector<std::uint32_t> graph_params(const Graph& graph);
// Envelope: P1..P4; key scale: the break point, the left end, the right end.
std::vector<DotPoint> graph_handles(const Graph& graph, const tessaplate_model::Model& model);
// The parameters a handle moves.
std::vector<std::uint32_t> handle_moves(const Graph& graph, std::size_t handle);

// The key-scaling search of a dragged end: of every signed depth -99..99 (the sign picks the
// curve's sign, its Lin/Exp bit kept) the one whose end lies nearest `drag_y`, the larger depth
// on a tie. Answers the depth and curve to set.
struct SideChoice {
    std::uint32_t depth = 0;
    std::uint32_t curve = 0;
    int signed_depth = 0;
};
SideChoice nearest_side(const KeyScale& ks, std::span<const float> values, bool right, float drag_y);

// The normalised rate that puts corner k (1..4) nearest `drag_x`, by twelve halvings of 0..1.
// The last corner always sits on the right edge whatever its rate, so it has no rate to find:
// its own rate is answered unchanged.
float bisect_rate(const Segments& seg, const tessaplate_model::Model& model, std::size_t k, float drag_x);

// ---- bindings

// Hover and drag of one graph's handles.
class GraphBinding final : public tessaplate_model::Binding {
  public:
    GraphBinding(Graph graph, LcdSize lcd, ScaleCell scale);

    void on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) override;
    tessaplate_model::WidgetState display(const tessaplate_model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return params_; }
    std::optional<std::string> describe(const tessaplate_model::Model& model) const override;
    std::optional<tessaplate_model::CursorKind> cursor() const override;
    tessaplate_model::Status attach(const tessaplate_model::Control& control,
                                    std::span<const tessaplate_model::ParamSpec> specs,
                                    const tessaplate_model::Layout& layout) override;

    const Graph& graph() const { return graph_; }
    // The handle within reach of a logical point, or none.
    std::optional<std::size_t> handle_at(const tessaplate_model::Model& model, float x, float y) const;

  private:
    std::optional<std::size_t> pressed_;
    std::optional<std::size_t> dragged_;
    DotPoint drag_point_;
    std::optional<std::size_t> hovered_;
    Graph graph_;
    std::vector<std::uint32_t> params_;
    ScaleCell scale_;
    tessaplate_core::Rect rect_;
    LcdSize lcd_;
};

// An operator page's display: the envelope graph's binding while the page shows the envelope,
// the key-scaling graph's while it shows key scaling.
class OpLcdBinding final : public tessaplate_model::Binding {
  public:
    OpLcdBinding(std::uint32_t op, ScaleCell scale, OperatorCell state);

    void on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) override;
    tessaplate_model::WidgetState display(const tessaplate_model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return params_; }
    std::optional<std::string> describe(const tessaplate_model::Model& model) const override;
    std::optional<tessaplate_model::CursorKind> cursor() const override;
    tessaplate_model::Status attach(const tessaplate_model::Control& control,
                                    std::span<const tessaplate_model::ParamSpec> specs,
                                    const tessaplate_model::Layout& layout) override;

    GraphBinding& envelope() { return envelope_; }
    GraphBinding& key_scaling() { return key_scaling_; }

  private:
    GraphBinding& shown() { return state_->key_scaling ? key_scaling_ : envelope_; }
    const GraphBinding& shown() const { return state_->key_scaling ? key_scaling_ : envelope_; }

    GraphBinding envelope_;
    GraphBinding key_scaling_;
    std::vector<std::uint32_t> params_;
    OperatorCell state_;
};

}  // namespace zorta
