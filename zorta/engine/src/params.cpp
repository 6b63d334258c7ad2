/*
 * Defines the engine's parameter table and the functions that look rows up, place values on a 0 to
 * 1 scale and format them as text. Small constexpr builders fill in the rows, and a row's position
 * in ENGINE_PARAMS is also its host id, so reordering rows changes the meaning of ids. Three
 * further rows live outside the table and are reachable only through engine_param_desc. The sync
 * functions pair rate or time rows with their sync toggles by string id, then feed the normalised
 * position to orvane_dsp to pick a sync index.
 */
#include "zorta-engine/params.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orvane-dsp/sync.hpp"
#include "zorta-engine/num.hpp"

namespace zorta_engine {

namespace {

// Label order is the value encoding: a Choice value is an index into its array, so LFO2 Shape's
// default of 2 means "Saw+". Inserting a label in the middle would change what existing values
// select.
constexpr std::string_view RATIO_MODE_LABELS[] = {"Ratio", "Fixed"};
constexpr std::string_view LFO_SHAPE_LABELS[] = {"Sine", "Tri", "Saw+", "Saw-", "Pulse", "S&H"};
constexpr std::string_view MOD_ENV_SHAPE_LABELS[] = {"Lin", "Exp"};
constexpr std::string_view ASSIGN_LABELS[] = {"Poly", "Solo"};
constexpr std::string_view DISTRIB_LABELS[] = {"Linear", "Geometric", "Random"};
constexpr std::string_view FILTER_MODE_LABELS[] = {"LP", "HP", "BP", "Notch"};
constexpr std::string_view FILTER_SLOPE_LABELS[] = {"2-Pole", "4-Pole"};

constexpr std::span<const std::string_view> NO_LABELS{};

// The builders initialise ParamDesc by position, so a change to its field order has to be repeated
// in each of them. Only skew passes a real centre; the others put 0 in that slot.
constexpr ParamDesc lin(std::string_view id, std::string_view name, float min, float max, float def,
                        std::string_view unit = {}) {
    return {ParamKind::Linear, 0.0f, NO_LABELS, unit, id, name, min, max, def};
}
constexpr ParamDesc skew(std::string_view id, std::string_view name, float min, float max, float def,
                         float centre, std::string_view unit = {}) {
    return {ParamKind::Skew, centre, NO_LABELS, unit, id, name, min, max, def};
}
constexpr ParamDesc integer(std::string_view id, std::string_view name, float min, float max, float def,
                            std::string_view unit = {}) {
    return {ParamKind::Int, 0.0f, NO_LABELS, unit, id, name, min, max, def};
}
constexpr ParamDesc toggle(std::string_view id, std::string_view name, float def) {
    return {ParamKind::Toggle, 0.0f, NO_LABELS, {}, id, name, 0.0f, 1.0f, def};
}
// The range comes from the label count, so six LFO shapes give 0 to 5. The array must not be
// empty, since size() - 1 would wrap to a huge number. The row keeps a span, so the labels need
// static storage.
constexpr ParamDesc choice(std::string_view id, std::string_view name,
                           std::span<const std::string_view> labels, float def) {
    return {ParamKind::Choice, 0.0f, labels, {}, id, name, 0.0f, static_cast<float>(labels.size() - 1), def};
}

// The 22 rows of one operator block.
#define ZORTA_OP_BLOCK(n)                                                                                    \
    integer("op" #n "-num", "Op " #n " Num", 1, 32, 1),                                                      \
        integer("op" #n "-denom", "Op " #n " Denom", 1, 8, 1),                                               \
        skew("op" #n "-fixed-hz", "Op " #n " Fixed Hz", 1, 9772, 440, 100, "Hz"),                            \
        integer("op" #n "-fine", "Op " #n " Fine", -100, 100, 0),                                            \
        integer("op" #n "-detune", "Op " #n " Detune", -100, 100, 0, "ct"),                                  \
        integer("op" #n "-level", "Op " #n " Level", 0, 99, 99),                                             \
        integer("op" #n "-vel-sens", "Op " #n " Vel Sens", 0, 7, 3),                                         \
        integer("op" #n "-eg-r1", "Op " #n " EG R1", 0, 99, 99),                                             \
        integer("op" #n "-eg-r2", "Op " #n " EG R2", 0, 99, 50),                                             \
        integer("op" #n "-eg-r3", "Op " #n " EG R3", 0, 99, 35),                                             \
        integer("op" #n "-eg-r4", "Op " #n " EG R4", 0, 99, 60),                                             \
        integer("op" #n "-eg-l1", "Op " #n " EG L1", 0, 99, 99),                                             \
        integer("op" #n "-eg-l2", "Op " #n " EG L2", 0, 99, 70),                                             \
        integer("op" #n "-eg-l3", "Op " #n " EG L3", 0, 99, 50),                                             \
        integer("op" #n "-eg-l4", "Op " #n " EG L4", 0, 99, 0),                                              \
        integer("op" #n "-ks-break-pt", "Op " #n " KS Break", 0, 127, 60),                                   \
        integer("op" #n "-ks-l-depth", "Op " #n " KS L Depth", 0, 99, 0),                                    \
        integer("op" #n "-ks-r-depth", "Op " #n " KS R Depth", 0, 99, 30),                                   \
        integer("op" #n "-ks-rate", "Op " #n " KS Rate", 0, 7, 2),                                           \
        lin("op" #n "-pan", "Op " #n " Pan", -1, 1, 0),                                                      \
        choice("op" #n "-ratio-mode", "Op " #n " Ratio Mode", RATIO_MODE_LABELS, 0),                         \
        lin("op" #n "-phase", "Op " #n " Phase", 0, 1, 0)

}  // namespace

// Each operator block takes 22 rows, so operator n starts at (n - 1) * 22: the level of operator
// 3, sixth in its block, is row 2 * 22 + 5 = 49, and "algo" is row 132. The eight matrix depths
// must stay adjacent and in order, because SharedParams reaches them as MTX1_DEPTH + slot. Too
// many rows fail to compile, but too few would leave blank ones at the end without an error.
const std::array<ParamDesc, ENGINE_PARAM_COUNT> ENGINE_PARAMS = {
    ZORTA_OP_BLOCK(1),
    ZORTA_OP_BLOCK(2),
    ZORTA_OP_BLOCK(3),
    ZORTA_OP_BLOCK(4),
    ZORTA_OP_BLOCK(5),
    ZORTA_OP_BLOCK(6),
    integer("algo", "Algorithm", 1, 32, 5),
    lin("feedback", "Feedback", 0, 7, 0),
    choice("lfo2-shape", "LFO2 Shape", LFO_SHAPE_LABELS, 2),
    skew("lfo2-rate", "LFO2 Rate", 0.01f, 50, 5.1f, 2, "Hz"),
    skew("lfo2-delay", "LFO2 Delay", 0, 4000, 180, 100, "ms"),
    skew("lfo2-fade", "LFO2 Fade", 0, 4000, 320, 100, "ms"),
    toggle("lfo2-sync", "LFO2 Sync", 0),
    integer("peg-r1", "PEG R1", 0, 99, 99),
    integer("peg-r2", "PEG R2", 0, 99, 50),
    integer("peg-r3", "PEG R3", 0, 99, 35),
    integer("peg-r4", "PEG R4", 0, 99, 60),
    integer("peg-l1", "PEG L1", -99, 99, 0),
    integer("peg-l2", "PEG L2", -99, 99, 0),
    integer("peg-l3", "PEG L3", -99, 99, 0),
    integer("peg-l4", "PEG L4", -99, 99, 0),
    lin("peg-depth", "PEG Depth", 0, 48, 48, "st"),
    skew("mod-env-a", "Mod Env A", 0, 4000, 2, 50, "ms"),
    skew("mod-env-d", "Mod Env D", 0, 4000, 320, 100, "ms"),
    lin("mod-env-s", "Mod Env S", 0, 1, 0.6f),
    skew("mod-env-r", "Mod Env R", 0, 4000, 180, 100, "ms"),
    choice("mod-env-shape", "Mod Env Shape", MOD_ENV_SHAPE_LABELS, 0),
    choice("assign-mode", "Assign", ASSIGN_LABELS, 0),
    toggle("legato", "Legato", 0),
    skew("glide-time", "Glide", 0, 2000, 0, 100, "ms"),
    integer("stack-density", "Stack Density", 1, 8, 4),
    skew("stack-detune", "Stack Detune", 0, 50, 8, 10, "ct"),
    lin("stack-spread", "Stack Spread", 0, 1, 0.6f),
    lin("stack-phase", "Stack Phase", 0, 1, 0.5f),
    choice("stack-distrib", "Stack Distrib", DISTRIB_LABELS, 0),
    lin("mtx1-depth", "Mtx 1 Depth", -1, 1, 0),
    lin("mtx2-depth", "Mtx 2 Depth", -1, 1, 0),
    lin("mtx3-depth", "Mtx 3 Depth", -1, 1, 0),
    lin("mtx4-depth", "Mtx 4 Depth", -1, 1, 0),
    lin("mtx5-depth", "Mtx 5 Depth", -1, 1, 0),
    lin("mtx6-depth", "Mtx 6 Depth", -1, 1, 0),
    lin("mtx7-depth", "Mtx 7 Depth", -1, 1, 0),
    lin("mtx8-depth", "Mtx 8 Depth", -1, 1, 0),
    choice("lfo1-shape", "LFO1 Shape", LFO_SHAPE_LABELS, 0),
    skew("lfo1-rate", "LFO1 Rate", 0.01f, 50, 2.4f, 2, "Hz"),
    toggle("lfo1-sync", "LFO1 Sync", 0),
    toggle("delay-on", "Delay On", 1),
    skew("delay-time", "Delay Time", 1, 4000, 375, 100, "ms"),
    toggle("delay-sync", "Delay Sync", 1),
    lin("delay-feedback", "Delay FB", 0, 0.95f, 0.45f),
    lin("delay-mix", "Delay Mix", 0, 1, 0.25f),
    toggle("delay-pingpong", "Ping-Pong", 0),
    toggle("reverb-on", "Reverb On", 1),
    lin("reverb-size", "Reverb Size", 0, 1, 0.55f),
    skew("reverb-decay", "Reverb Decay", 0.1f, 20, 2.4f, 2, "s"),
    lin("reverb-damp", "Reverb Damp", 0, 1, 0.5f),
    lin("reverb-mix", "Reverb Mix", 0, 1, 0.2f),
    lin("master-tune", "Master Tune", -100, 100, 0, "ct"),
    lin("master-volume", "Master Vol", -60, 6, -20, "dB"),
    toggle("filter-enable", "Filter Enable", 0),
    skew("filter-cutoff", "Filter Cutoff", 16.3516f, 20000, 20000, 1000, "Hz"),
    lin("filter-resonance", "Filter Reso", 0, 1, 0),
    choice("filter-mode", "Filter Mode", FILTER_MODE_LABELS, 0),
    choice("filter-slope", "Filter Slope", FILTER_SLOPE_LABELS, 1),
    skew("filter-drive", "Filter Drive", 1, 64, 1, 8),
    lin("filter-keytrack", "Filter KeyTrk", 0, 1, 0),
    toggle("filter-cutoff-tuned", "Cutoff Tuned", 0),
    toggle("limiter-on", "Limiter", 0),
    skew("hp-cutoff", "HP Cutoff", 20, 18000, 20, 1000, "Hz"),
    toggle("phaser-on", "Phaser On", 0),
    skew("phaser-rate", "Phaser Rate", 0.05f, 8, 0.4f, 1, "Hz"),
    lin("phaser-depth", "Phaser Depth", 0, 1, 0.6f),
    lin("phaser-feedback", "Phaser FB", -0.9f, 0.9f, 0.3f),
    lin("phaser-mix", "Phaser Mix", 0, 1, 0.5f),
    lin("phaser-spread", "Phaser Stereo", 0, 180, 180, "\u00B0"),
    toggle("dyn-on", "Dyn On", 0),
    lin("dyn-threshold", "Dyn Thresh", -60, 0, -12, "dB"),
    lin("dyn-ratio", "Dyn Ratio", 1, 20, 4),
    skew("dyn-attack", "Dyn Attack", 0.1f, 200, 10, 5, "ms"),
    skew("dyn-release", "Dyn Release", 5, 1000, 100, 50, "ms"),
    lin("dyn-makeup", "Dyn Makeup", 0, 24, 0, "dB"),
    lin("dyn-drive", "Dyn Drive", 0, 36, 0, "dB"),
    lin("dyn-mix", "Dyn Mix", 0, 1, 1),
};

#undef ZORTA_OP_BLOCK

// These rows have host ids of their own beyond the table, so find_engine_param does not see them
// and sync_index_for returns 0 for them.
const ParamDesc MOD_ENV_DELAY_DESC = skew("mod-env-delay", "Mod Env Delay", 0, 4000, 0, 100, "ms");
const ParamDesc MOD_ENV_HOLD_DESC = skew("mod-env-hold", "Mod Env Hold", 0, 4000, 0, 100, "ms");
const ParamDesc DELAY_COLOUR_DESC = lin("delay-colour", "Delay Colour", -1, 1, 0);

// Ids below ENGINE_PARAM_COUNT index the table directly. The caller must handle nullptr, the
// answer for an id with no row. The pointers refer to static objects, so they stay valid and must
// not be freed.
const ParamDesc* engine_param_desc(uint32_t host_id) noexcept {
    if (host_id < ENGINE_PARAM_COUNT)
        return &ENGINE_PARAMS[host_id];
    switch (host_id) {
    case host_id::MOD_ENV_DELAY:
        return &MOD_ENV_DELAY_DESC;
    case host_id::MOD_ENV_HOLD:
        return &MOD_ENV_HOLD_DESC;
    case host_id::DELAY_COLOUR:
        return &DELAY_COLOUR_DESC;
    default:
        return nullptr;
    }
}

// Linear scan with exact, case-sensitive matching; the first match wins, so a duplicated id would
// hide the later row.
std::optional<std::size_t> find_engine_param(std::string_view id) noexcept {
    for (std::size_t i = 0; i < ENGINE_PARAMS.size(); ++i) {
        if (ENGINE_PARAMS[i].id == id)
            return i;
    }
    return std::nullopt;
}

// Maps a plain value to a 0 to 1 position, after clamping it to the row's range. Skew rows put
// skew_centre at 0.5 using one of two logarithmic curves, chosen by whether min is above zero;
// other rows, and Skew rows that fit neither curve, fall through to the straight line at the end.
float ParamDesc::to_normalised(float value) const noexcept {
    // NaN reads as the lowest position rather than travelling through the logarithms.
    float v = value != value ? min : num::clamp_f(value, min, max);
    const float c = skew_centre;
    if (kind == ParamKind::Skew) {
        // Two log segments meet at the centre, which needs a positive min because of v / min. For
        // lfo1-rate (0.01 to 50, centre 2), 10 Hz gives 0.5 + 0.5 * ln(5) / ln(25) = 0.75.
        if (max > c && min > 0.0f && c > min) {
            if (v <= c)
                return 0.5f * std::log(v / min) / std::log(c / min);
            return 0.5f + 0.5f * std::log(v / c) / std::log(max / c);
        }
        // A range starting at 0 can't use v / min, so a single shifted log covers it. With max
        // 4000 and centre 100, e is 39: v = 100 gives ln(39) / (2 ln(39)) = 0.5, and v = 4000
        // gives ln(40 * 38 + 1) = ln(39 * 39), hence 1. This curve takes min to be 0.
        if (max > c && c > 0.0f) {
            const float e = max / c - 1.0f;
            const float k = 2.0f * std::log(e);
            if (e > 0.0f && std::isfinite(k)) {
                return num::clamp_f(std::log(v * (e - 1.0f) / c + 1.0f) / k, 0.0f, 1.0f);
            }
        }
    }
    // An empty range would divide by zero below, so it reports the lowest position.
    if (max <= min)
        return 0.0f;
    return num::clamp_f((v - min) / (max - min), 0.0f, 1.0f);
}

// Continuous values get two decimals with a unit and three without, so a reverb decay of 2.4 shows
// as "2.40 s". Units are string_views with no promised terminator, which is why their length goes
// through %.*s. Returning buf copies it into the std::string.
std::string ParamDesc::display(float value) const {
    char buf[64];
    switch (kind) {
    case ParamKind::Linear:
    case ParamKind::Skew:
        if (!unit.empty()) {
            std::snprintf(buf, sizeof buf, "%.2f %.*s", static_cast<double>(value),
                          static_cast<int>(unit.size()), unit.data());
        } else {
            std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
        }
        return buf;
    case ParamKind::Int: {
        const long long n = num::nearest_i64(value);
        if (!unit.empty()) {
            std::snprintf(buf, sizeof buf, "%lld %.*s", n, static_cast<int>(unit.size()), unit.data());
        } else {
            std::snprintf(buf, sizeof buf, "%lld", n);
        }
        return buf;
    }
    case ParamKind::Toggle:
        // The same 0.5 threshold decides a matrix slot's on field in patch_state::write.
        return value >= 0.5f ? "On" : "Off";
    case ParamKind::Choice: {
        if (labels.empty())
            return {};
        // Rounding and then clamping keeps the index inside the labels: 9 on an LFO shape shows
        // the last one, "S&H".
        const int64_t last = static_cast<int64_t>(labels.size()) - 1;
        const int64_t i = num::clamp_i<int64_t>(num::nearest_i64(value), 0, last);
        return std::string(labels[static_cast<std::size_t>(i)]);
    }
    }
    return {};
}

std::span<const SyncPair> sync_pairs() noexcept {
    // Built once, on the first call, by resolving the names against the table, so moving rows
    // needs no edit here. Renaming one of these ids does: the failed lookup prints the id and
    // aborts the process instead of returning a wrong pair.
    static const std::array<SyncPair, 3> pairs = [] {
        auto lookup = [](std::string_view id) -> uint64_t {
            auto row = find_engine_param(id);
            if (!row) {
                std::fprintf(stderr, "%.*s\n", static_cast<int>(id.size()), id.data());
                std::abort();
            }
            return *row;
        };
        return std::array<SyncPair, 3>{{{lookup("lfo1-rate"), lookup("lfo1-sync")},
                                        {lookup("delay-time"), lookup("delay-sync")},
                                        {lookup("lfo2-rate"), lookup("lfo2-sync")}}};
    }();
    return pairs;
}

// Ids outside the table give 0. The function doesn't check that the row is a rate or time; any
// table row is simply normalised and converted.
uint64_t sync_index_for(uint32_t host_id, float value) noexcept {
    if (host_id >= ENGINE_PARAM_COUNT)
        return 0;
    return orvane_dsp::sync_index_from_normalised(ENGINE_PARAMS[host_id].to_normalised(value));
}

// Works in one direction only: a rate or time id yields its toggle, while the toggle's own id
// yields nullopt.
std::optional<uint64_t> sync_partner_clap_id(uint64_t host_id) noexcept {
    for (const SyncPair& p : sync_pairs()) {
        if (p.rate_id == host_id)
            return p.sync_id;
    }
    return std::nullopt;
}

}  // namespace zorta_engine
