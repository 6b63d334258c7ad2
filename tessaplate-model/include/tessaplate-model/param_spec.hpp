#pragma once

// One parameter's description: kind, range, default, the 0..1 travel curve and its value texts,
// plus `ParamIds`, the sorted table that turns stable CLAP ids into table indexes.
//
// Non-finite values, the one rule for the whole system:
//   - at every boundary where a value comes in from outside (host events, host calls, saved
//     state, preset files, typed text) a non-finite value is refused: `accepts` says whether a
//     value may come in at all;
//   - where a value must nevertheless be produced from a non-finite input, it becomes the
//     parameter's default: `sanitize` does that, and `clamp`, `denormalize` and `normalize` follow
//     the same rule for NaN, so no operation here ever yields NaN. Infinities are ordered values:
//     `clamp` limits them to the ends of the range like any other out-of-range value, while
//     `sanitize` (for values that should have been finite) replaces them by the default.
//
// All operations are pure and may be called from any thread; only `format` allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaplate_model {

// Stable id meaning "no id"; `ParamIds::make` refuses a table holding it.
inline constexpr std::uint32_t NO_PARAM_ID = 0xFFFF'FFFFu;

// The message a host sees when the parameter table is bad; the detail goes to stderr first.
inline constexpr std::string_view INVALID_PARAM_TABLE = "invalid parameter table (details on stderr)";

// Label pair of a toggle without labels of its own.
inline constexpr std::array<std::string_view, 2> DEFAULT_TOGGLE_LABELS{"Off", "On"};

enum class SpecKindTag : std::uint8_t { Continuous, Stepped, Toggle };

struct SpecKind {
    SpecKindTag tag = SpecKindTag::Continuous;
    // Stepped: one label per step (value n shows label n). Toggle: empty for "Off"/"On", or its
    // own pair. Continuous: unused. Records only view their labels: the label storage must outlive
    // them (tables keep it in static data).
    std::span<const std::string_view> labels{};

    static constexpr SpecKind continuous() { return {SpecKindTag::Continuous, {}}; }
    static constexpr SpecKind stepped(std::span<const std::string_view> labels) {
        return {SpecKindTag::Stepped, labels};
    }
    static constexpr SpecKind toggle() { return {SpecKindTag::Toggle, {}}; }
    static constexpr SpecKind toggle(const std::array<std::string_view, 2>& pair) {
        return {SpecKindTag::Toggle, pair};
    }

    // Stepped and Toggle values are whole numbers: everything that yields a value rounds them.
    constexpr bool is_discrete() const { return tag != SpecKindTag::Continuous; }

    // The labels `format` and `parse` use: a toggle without its own pair uses "Off"/"On";
    // a continuous record has none.
    constexpr std::span<const std::string_view> value_labels() const {
        if (tag == SpecKindTag::Toggle && labels.size() != 2)
            return DEFAULT_TOGGLE_LABELS;
        if (tag == SpecKindTag::Continuous)
            return {};
        return labels;
    }
};

enum class CurveTag : std::uint8_t {
    Linear,      // straight line min..max
    Bipolar,     // the same line; displays draw the arc from the middle of travel
    Skew,        // `mid` is reached at half travel
    SignedSkew,  // Skew mirrored about the centre for -max..max; `mid` at three quarters
};

struct Curve {
    CurveTag tag = CurveTag::Linear;
    float mid = 0.0f;  // plain value; used by Skew and SignedSkew only

    static constexpr Curve linear() { return {CurveTag::Linear, 0.0f}; }
    static constexpr Curve bipolar() { return {CurveTag::Bipolar, 0.0f}; }
    static constexpr Curve skew(float mid) { return {CurveTag::Skew, mid}; }
    static constexpr Curve signed_skew(float mid) { return {CurveTag::SignedSkew, mid}; }
};

// Turns a plain value into the number shown and back (e.g. a gain shown in dB).
struct DisplayPair {
    float (*to_display)(float) = nullptr;
    float (*from_display)(float) = nullptr;
};

struct ParamSpec {
    SpecKind kind{};
    Curve curve{};
    std::string_view name{};  // display name, e.g. "Op 1 Fixed Hz"
    std::string_view unit{};  // shown after the number, may be empty
    std::optional<DisplayPair> display{};
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::uint32_t id = NO_PARAM_ID;  // stable CLAP id
    bool automatable = true;         // when clear the host sees the parameter hidden
    std::uint8_t decimals = 0;       // digits after the point in `format`'s number

    // Value limited to min..max, rounded half away from zero for discrete kinds. NaN gives the
    // default; infinities give the nearer end.
    float clamp(float value) const;

    // Plain value -> travel 0..1 along the curve. An empty range gives 0; NaN is read as the
    // default.
    float normalize(float value) const;

    // Travel -> plain value (clamped, rounded for discrete kinds). Travel outside 0..1 is limited
    // to it; NaN travel gives the default.
    float denormalize(float travel) const;

    // Display text: the label for discrete kinds, else the number with `decimals` digits (exact
    // value, ties to even, not clamped) and " unit". A non-finite value shows as the default.
    std::string format(float value) const;

    // Reads a label (ASCII case ignored) or a leading number ("12 dB" reads 12); none when the
    // text is neither. A number is clamped and rounded like `clamp`.
    std::optional<float> parse(std::string_view text) const;

    // Whether a value coming in from outside may be taken at all: only finite values are.
    static bool accepts(float value);

    // A value that must be produced whatever came in: finite values are clamped, non-finite
    // ones become the default.
    float sanitize(float value) const;
};

struct ParamIdEntry {
    std::uint32_t id;     // stable CLAP id
    std::uint32_t index;  // position in the parameter table
};

class ParamIds;

struct ParamIdsResult;

// Sorted (id, index) table, built once at instance init and read from both host threads.
class ParamIds {
  public:
    // Fails when a record has no id (every record is checked for that first) or when two
    // records share an id (the smallest shared id is reported). The error text is the detail the
    // caller writes to stderr before reporting `INVALID_PARAM_TABLE` to the host.
    static ParamIdsResult make(std::span<const ParamSpec> table);

    // Index of the record with this id; none for an unknown id. Allocation-free.
    std::optional<std::uint32_t> index(std::uint32_t id) const;

    std::span<const ParamIdEntry> entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

  private:
    std::vector<ParamIdEntry> entries_;  // ascending by id
};

struct ParamIdsResult {
    std::optional<ParamIds> ids;  // present on success
    std::string error;            // the detail on failure

    explicit operator bool() const { return ids.has_value(); }
};

}  // namespace tessaplate_model
