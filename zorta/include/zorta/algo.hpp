#pragma once
// The FM algorithm as a diagram of six operator boxes: their layout, shared by the faceplate's
// algorithm display and the algorithm picker, and the binding that lets a press on a box show
// that operator's page.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaplate-model/binding.hpp"
#include "zorta-engine/algorithms.hpp"
#include "zorta/display_text.hpp"
#include "zorta/graphs.hpp"

namespace zorta::algo {

using Entry = zorta_engine::AlgoShape;

// The algorithm number 1..32 of a patch, as the engine reads parameter 132.
int number(std::span<const float> values);
const Entry& entry(int number);  // 1..32, clamped

struct Area {
    int x = 0, y = 0, w = 0, h = 0;  // dots
};

struct Centre {
    int x = 0, y = 0;
    friend bool operator==(const Centre&, const Centre&) = default;
};

// Rows by depth below the carriers (carriers at the bottom), operators of a row spread evenly.
std::array<int, 6> depths(const Entry& entry);
std::array<Centre, 6> positions(const Entry& entry, Area area);

inline constexpr LcdSize DISPLAY{92, 90};
inline constexpr Area DISPLAY_AREA{0, 9, 88, 80};
inline constexpr int DISPLAY_BOX = 11;

// The tab controls of the six operator pages.
inline constexpr std::array<tessaplate_core::ControlId, 6> OP_TABS{11, 16, 21, 26, 31, 36};

// The binding of the algorithm display.
class AlgoBinding final : public tessaplate_model::Binding {
  public:
    explicit AlgoBinding(ScaleCell scale) : scale_(std::move(scale)) {}

    void on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) override;
    tessaplate_model::WidgetState display(const tessaplate_model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {132}; }
    std::optional<std::string> describe(const tessaplate_model::Model& model) const override;
    std::optional<tessaplate_model::CursorKind> cursor() const override;
    tessaplate_model::Status attach(const tessaplate_model::Control& control,
                                    std::span<const tessaplate_model::ParamSpec> specs,
                                    const tessaplate_model::Layout& layout) override;

    // The operator 1..6 whose box is under a logical point, or none.
    std::optional<int> operator_at(const tessaplate_model::Model& model, float x, float y) const;

  private:
    tessaplate_core::Rect rect_;
    ScaleCell scale_;
    bool hover_ = false;
};

}  // namespace zorta::algo
