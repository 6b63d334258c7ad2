/*
 * Turns the algorithm parameter into a picture layout and lets the user click operators in it.
 * number() picks the table entry, depths() ranks its six operators by distance from a carrier, and
 * positions() turns the ranks into box centres. AlgoBinding reuses those centres for hit tests, so
 * attach() must have stored the control's rectangle first, and the scale cell must hold the scale
 * in use for drawing.
 */
#include "zorta/algo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorta::algo {

using tessaplate_model::ControlEventKind;
using tessaplate_model::CursorKind;

// The parameter is a 0-based step and the result is 1-based: 4.0 gives 5. A span too short to hold
// it, or a NaN, ends as 1. The float is clamped before the cast because converting an out-of-range
// float to int is undefined.
int number(std::span<const float> values) {
    const float v = values.size() > 132 ? values[132] : 0.0f;
    const float a = std::clamp(v + 1.0f, 0.0f, 255.0f);  // NaN falls through to the clamp below
    const int n = std::isnan(a) ? 0 : static_cast<int>(a);
    return std::clamp(n, 1, 32);
}

const Entry& entry(int number) {
    return zorta_engine::ALGORITHMS[static_cast<std::size_t>(std::clamp(number, 1, 32) - 1)];
}

// Gives each operator its longest distance to a carrier. With carrier 1 and edges 2 to 1 and 3 to
// 2, the depths are 0, 1 and 2. An edge is {modulator, target}, both 1-based.
std::array<int, 6> depths(const Entry& entry) {
    std::array<int, 6> depth{};
    std::array<bool, 6> known{};
    for (int op = 1; op <= 6; ++op) {
        if (entry.is_carrier(static_cast<unsigned>(op)))
            known[static_cast<std::size_t>(op - 1)] = true;
    }
    // One pass over the edges and five more: enough for the longest chain of six operators.
    for (int pass = 0; pass < 6; ++pass) {
        for (std::size_t e = 0; e < entry.edge_count && e < zorta_engine::MAX_EDGES; ++e) {
            const int m = entry.edges[e][0], t = entry.edges[e][1];
            if (m < 1 || m > 6 || t < 1 || t > 6)
                continue;
            const auto mi = static_cast<std::size_t>(m - 1), ti = static_cast<std::size_t>(t - 1);
            // The target's depth is not known yet; a later pass picks this edge up, so the edges
            // may come in any order.
            if (!known[ti])
                continue;
            depth[mi] = known[mi] ? std::max(depth[mi], depth[ti] + 1) : depth[ti] + 1;
            known[mi] = true;
        }
    }
    return depth;  // operators never reached stay at depth 0
}

// Row 0, the carriers' row, lies at the bottom. For a height of 30 and a deepest rank of 2, rows
// are 10 high and centred 25, 15 and 5 below the top.
std::array<Centre, 6> positions(const Entry& entry, Area area) {
    const auto depth = depths(entry);
    const int deepest = *std::max_element(depth.begin(), depth.end());
    const int row_h = area.h / (deepest + 1);
    std::array<Centre, 6> out{};
    for (int row = 0; row <= deepest; ++row) {
        std::vector<std::size_t> ops;
        for (std::size_t i = 0; i < 6; ++i) {
            if (depth[i] == row)
                ops.push_back(i);
        }
        const int y = area.y + area.h - row_h / 2 - row * row_h;
        const int count = static_cast<int>(ops.size());
        for (int j = 0; j < count; ++j) {
            // Six in a row sit on odd twelfths of the width: 40 dots give 3, 10, 16, 23, 30, 36.
            // The general rule would space them only 40 / 7 = 5 dots apart, so 5-dot boxes would
            // touch.
            const int x =
                count == 6 ? area.x + area.w * (2 * j + 1) / 12 : area.x + area.w / (count + 1) * (j + 1);
            out[ops[static_cast<std::size_t>(j)]] = {x, y};
        }
    }
    return out;
}

tessaplate_model::Status AlgoBinding::attach(const tessaplate_model::Control& control,
                                             std::span<const tessaplate_model::ParamSpec>,
                                             const tessaplate_model::Layout&) {
    rect_ = control.rect;
    return tessaplate_model::Status::success();
}

// Works in LCD dots, not pixels, and accepts 5 dots either side of a centre, an 11 by 11 target.
// If two targets overlap, the lower operator number wins.
std::optional<int> AlgoBinding::operator_at(const tessaplate_model::Model& model, float x, float y) const {
    const Dot dot = lcd_dot_at(DISPLAY, rect_, scale_->scale, x, y);
    const auto centres = positions(entry(number(model.values())), DISPLAY_AREA);
    for (int op = 1; op <= 6; ++op) {
        const Centre c = centres[static_cast<std::size_t>(op - 1)];
        if (std::abs(dot.col - c.x) <= 5 && std::abs(dot.row - c.y) <= 5)
            return op;
    }
    return std::nullopt;
}

void AlgoBinding::on_event(const tessaplate_model::ControlEvent& event, tessaplate_model::Edit& edit) {
    switch (event.kind) {
    case ControlEventKind::Move:
        // cursor() gets no pointer position, so the result of the last move is kept for it.
        hover_ = operator_at(edit.model(), event.x, event.y).has_value();
        break;
    case ControlEventKind::HoverEnd:
        hover_ = false;
        break;
    case ControlEventKind::Press:
        if (event.button != tessaplate_model::PointerButton::Primary)
            break;
        if (const auto op = operator_at(edit.model(), event.x, event.y)) {
            edit.request(tessaplate_model::Request::show_tab(OP_TABS[static_cast<std::size_t>(*op - 1)]));
        }
        break;
    default:
        break;
    }
}

std::optional<std::string> AlgoBinding::describe(const tessaplate_model::Model& model) const {
    return "Algorithm " + std::to_string(number(model.values()));
}

std::optional<CursorKind> AlgoBinding::cursor() const {
    return hover_ ? CursorKind::PointingHand : CursorKind::Arrow;
}

}  // namespace zorta::algo
