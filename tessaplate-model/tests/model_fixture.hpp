#pragma once
// A small parameter table covering each kind and curve the model treats differently.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tessaplate-model/model.hpp"

namespace model_fixture {

using namespace tessaplate_model;

inline constexpr std::array<std::string_view, 6> SIX{"a", "b", "c", "d", "e", "f"};

enum : std::uint32_t { LEVEL = 0, STEPS = 1, SWITCH = 2, PAN = 3, WIDE = 4, PARAM_COUNT = 5 };

inline const std::array<ParamSpec, PARAM_COUNT>& table() {
    static const std::array<ParamSpec, PARAM_COUNT> specs{{
        {SpecKind::continuous(), Curve::linear(), "Level", "", {}, 0.0f, 1.0f, 0.5f, 0, true, 2},
        // default out of range on purpose: the model must clamp and round it
        {SpecKind::stepped(SIX), Curve::linear(), "Steps", "", {}, 0.0f, 5.0f, 7.0f, 1, true, 0},
        {SpecKind::toggle(), Curve::linear(), "Switch", "", {}, 0.0f, 1.0f, 0.0f, 2, true, 0},
        {SpecKind::continuous(), Curve::bipolar(), "Pan", "", {}, -1.0f, 1.0f, 0.0f, 3, true, 2},
        {SpecKind::continuous(), Curve::linear(), "Wide", "ms", {}, 0.0f, 100.0f, 2.4f, 4, true, 1},
    }};
    return specs;
}

inline std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// Every entry the log holds from `cursor`, copied in order.
inline std::vector<ModelEvent> read_all(const Model& model, std::uint64_t& cursor) {
    std::vector<ModelEvent> out;
    model.log().read(cursor).for_each([&](const ModelEvent& e) { out.push_back(e); });
    return out;
}

inline std::vector<ModelEvent> all_entries(const Model& model) {
    std::uint64_t cursor = 0;
    return read_all(model, cursor);
}

inline ModelEvent set_ev(EditOrigin o, std::uint32_t p, float v) {
    return {ModelEventKind::Set, o, p, v};
}
inline ModelEvent begin_ev(EditOrigin o, std::uint32_t p) {
    return {ModelEventKind::Begin, o, p, 0.0f};
}
inline ModelEvent end_ev(EditOrigin o, std::uint32_t p) {
    return {ModelEventKind::End, o, p, 0.0f};
}

// One finished editor gesture moving `p` to `v`.
inline void gesture(Model& model, std::uint32_t p, float v) {
    Edit edit = model.edit(EditOrigin::Editor);
    edit.begin(p);
    edit.set(p, v);
    edit.end(p);
}

}  // namespace model_fixture

#include <ostream>

namespace tessaplate_model {
inline void PrintTo(const ModelEvent& e, std::ostream* os) {
    static constexpr const char* KINDS[] = {"Set", "Begin", "End"};
    *os << KINDS[static_cast<int>(e.kind)] << "{origin " << static_cast<int>(e.origin) << ", param "
        << e.param << ", value " << e.value << "}";
}
}  // namespace tessaplate_model
