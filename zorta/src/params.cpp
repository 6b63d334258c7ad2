/*
 * Builds the complete parameter table at compile time, with one ParamSpec per index and the index
 * as its id. Hand-written rows give ranges, labels and defaults; make_names forms the operator and
 * matrix names, make_params places every record at its index, and table_is_whole stops the build
 * if the result has a hole or a bad range. Operator fields fill 0..131, globals 132..208 and the
 * last four records 331..334, with matrix fields, the later matrix depths and the operator curves
 * between them. Row order is therefore part of the id scheme.
 */
#include "zorta/params.hpp"

#include <cstddef>

namespace zorta {

using tessaplate_model::Curve;
using tessaplate_model::ParamSpec;
using tessaplate_model::SpecKind;
using Labels = std::span<const std::string_view>;

namespace {

// Text storage built at compile time, so that every label and name is a view into constant data
// and the whole table is constant-initialised (no start-up order to worry about).
template <std::size_t Count, std::size_t Width>
struct TextTable {
    // Fixed-width cells hold the characters without a terminator; the length comes from size
    // alone.
    std::array<std::array<char, Width>, Count> text{};
    // A byte per length limits Width to 255.
    std::array<std::uint8_t, Count> size{};

    // Adds to the end of entry i, so several calls build one text in call order. In a constant
    // expression, a text longer than Width is an error at build time rather than a write past the
    // cell.
    constexpr void append(std::size_t i, std::string_view s) {
        for (char c : s)
            text[i][size[i]++] = c;
    }
    // Digits come out lowest first and are then written back in reverse: -37 writes "-", collects
    // 7 and 3, and appends 3 and 7. v must not be the smallest int, whose negation overflows.
    constexpr void append_int(std::size_t i, int v) {
        if (v < 0) {
            append(i, "-");
            v = -v;
        }
        // Enough for the ten digits of a 32-bit int.
        char digits[12]{};
        int n = 0;
        // The body runs at least once, so 0 gives "0" and not an empty label.
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n > 0)
            text[i][size[i]++] = digits[--n];
    }
    // The view points into this table, so the table has to outlive it.
    constexpr std::string_view view(std::size_t i) const { return {text[i].data(), size[i]}; }
};

template <std::size_t Count, std::size_t Width>
constexpr std::array<std::string_view, Count> views_of(const TextTable<Count, Width>& t) {
    // The views refer to the characters in t, so t must be a table with static storage, as the
    // TEXT_ constants are, and never a temporary.
    std::array<std::string_view, Count> v{};
    for (std::size_t i = 0; i < Count; ++i)
        v[i] = t.view(i);
    return v;
}

// Labels First..Last as decimal integers, each followed by `suffix`.
template <int First, int Last, std::size_t Width>
constexpr TextTable<Last - First + 1, Width> numbers(std::string_view suffix) {
    // The label for n sits at index n - First. In the -100..100 tables, index 0 is "-100", index
    // 100 is "0" and index 200 is "100".
    TextTable<Last - First + 1, Width> t{};
    for (int n = First; n <= Last; ++n) {
        t.append_int(static_cast<std::size_t>(n - First), n);
        t.append(static_cast<std::size_t>(n - First), suffix);
    }
    return t;
}

// Each width has to fit the longest label of its range: "127" needs 3 characters, "-100" needs 4
// and "-100 ct" needs 7.
constexpr auto TEXT_0_127 = numbers<0, 127, 4>("");
constexpr auto TEXT_1_32 = numbers<1, 32, 3>("");
constexpr auto TEXT_FINE = numbers<-100, 100, 5>("");
constexpr auto TEXT_DETUNE = numbers<-100, 100, 8>(" ct");
constexpr auto TEXT_PEG_LEVEL = numbers<-99, 99, 4>("");

constexpr auto LABELS_0_127 = views_of(TEXT_0_127);
constexpr auto LABELS_1_32 = views_of(TEXT_1_32);
constexpr auto LABELS_FINE = views_of(TEXT_FINE);
constexpr auto LABELS_DETUNE = views_of(TEXT_DETUNE);
constexpr auto LABELS_PEG_LEVEL = views_of(TEXT_PEG_LEVEL);

// Ranges that start at the same number share one table, and the shorter ones are prefixes of it.
// L_0_99 is the first 100 entries of the 0..127 labels, so its last label is "99".
constexpr Labels L_0_127{LABELS_0_127.data(), 128};
constexpr Labels L_0_99{LABELS_0_127.data(), 100};
constexpr Labels L_0_7{LABELS_0_127.data(), 8};
constexpr Labels L_1_32{LABELS_1_32.data(), 32};
constexpr Labels L_1_8{LABELS_1_32.data(), 8};
constexpr Labels L_FINE{LABELS_FINE};
constexpr Labels L_DETUNE{LABELS_DETUNE};
constexpr Labels L_PEG_LEVEL{LABELS_PEG_LEVEL};

// In these lists the position of a label is the parameter's value, so a new label in the middle
// would change what existing values and the defaults in the rows mean. One added at the end also
// needs the max of each row that uses the list raised by 1, or the build stops.
constexpr std::array<std::string_view, 2> RATIO_MODES{"Ratio", "Fixed"};
constexpr std::array<std::string_view, 6> LFO_SHAPES{"Sine", "Tri", "Saw+", "Saw-", "Pulse", "S&H"};
constexpr std::array<std::string_view, 2> MOD_ENV_SHAPES{"Lin", "Exp"};
constexpr std::array<std::string_view, 2> ASSIGN_MODES{"Poly", "Solo"};
constexpr std::array<std::string_view, 3> STACK_DISTRIBUTIONS{"Linear", "Geometric", "Random"};
constexpr std::array<std::string_view, 4> FILTER_MODES{"LP", "HP", "BP", "Notch"};
constexpr std::array<std::string_view, 2> FILTER_SLOPES{"2-Pole", "4-Pole"};
constexpr std::array<std::string_view, 4> KS_CURVES{"-Lin", "+Lin", "-Exp", "+Exp"};
constexpr std::array<std::string_view, 2> EG_CURVES{"Exp", "Lin"};
constexpr std::array<std::string_view, 2> QUALITIES{"Standard", "High"};

}  // namespace

// Index 0 means no source, which the matrix code tests as a plain zero. The last index, 11, is
// also the limit used by verdict. The same list serves Source and Scale By.
constexpr std::array<std::string_view, 12> MATRIX_SOURCES_DATA{
    "—",          "LFO 1",    "LFO 2", "Pitch EG",  "Mod Env",      "Mod Wheel",
    "Aftertouch", "Velocity", "Key",   "Voice Idx", "Voice Spread", "Voice Rand"};

// Index 0 means no destination. Operator n's pitch, level and pan start at 3n - 2, so operator 2
// has 4, 5 and 6, and Global Pitch follows operator 6 at 19. The defaults in MATRIX_DEFAULTS refer
// to these positions by number, and the last one, 51, is the limit used by verdict.
constexpr std::array<std::string_view, 52> MATRIX_DESTINATIONS_DATA{"—",
                                                                    "Op 1 Pitch",
                                                                    "Op 1 Level",
                                                                    "Op 1 Pan",
                                                                    "Op 2 Pitch",
                                                                    "Op 2 Level",
                                                                    "Op 2 Pan",
                                                                    "Op 3 Pitch",
                                                                    "Op 3 Level",
                                                                    "Op 3 Pan",
                                                                    "Op 4 Pitch",
                                                                    "Op 4 Level",
                                                                    "Op 4 Pan",
                                                                    "Op 5 Pitch",
                                                                    "Op 5 Level",
                                                                    "Op 5 Pan",
                                                                    "Op 6 Pitch",
                                                                    "Op 6 Level",
                                                                    "Op 6 Pan",
                                                                    "Global Pitch",
                                                                    "LFO 1 Rate",
                                                                    "LFO 2 Rate",
                                                                    "LFO 2 Phase",
                                                                    "Stack Detune",
                                                                    "Stack Spread",
                                                                    "Delay Mix",
                                                                    "Reverb Mix",
                                                                    "Feedback",
                                                                    "Cutoff",
                                                                    "Resonance",
                                                                    "Op 1 Stack Pitch",
                                                                    "Op 2 Stack Pitch",
                                                                    "Op 3 Stack Pitch",
                                                                    "Op 4 Stack Pitch",
                                                                    "Op 5 Stack Pitch",
                                                                    "Op 6 Stack Pitch",
                                                                    "Op 1 Phase",
                                                                    "Op 2 Phase",
                                                                    "Op 3 Phase",
                                                                    "Op 4 Phase",
                                                                    "Op 5 Phase",
                                                                    "Op 6 Phase",
                                                                    "Filter Drive",
                                                                    "Global EG Rate",
                                                                    "Op 1 EG Rate",
                                                                    "Op 2 EG Rate",
                                                                    "Op 3 EG Rate",
                                                                    "Op 4 EG Rate",
                                                                    "Op 5 EG Rate",
                                                                    "Op 6 EG Rate",
                                                                    "Pitch EG Rate",
                                                                    "Mod Env Rate"};

// Curve and Scale Curve share these twelve entries, and index 0, "Lin", is the default wherever a
// slot sets nothing else.
constexpr std::array<std::string_view, 12> MATRIX_CURVES_DATA{
    "Lin", "Exp",     "Log",     "Bipolar",  "Bipolar Exp",  "Bipolar Log",
    "Abs", "Abs Exp", "Abs Log", "Unipolar", "Unipolar Exp", "Unipolar Log"};

// Copies for use outside this source file. The rows below need labels that are constant
// expressions, so they view the constexpr arrays instead.
const std::array<std::string_view, 12> MATRIX_SOURCES = MATRIX_SOURCES_DATA;
const std::array<std::string_view, 52> MATRIX_DESTINATIONS = MATRIX_DESTINATIONS_DATA;
const std::array<std::string_view, 12> MATRIX_CURVES = MATRIX_CURVES_DATA;

namespace {

// Chooses between the three forms of SpecKind in kind_of; just Step makes use of the labels.
enum class K : std::uint8_t { Cont, Step, Togl };

// One row of a hand-written table; names of operator and matrix records are made from it.
struct Row {
    std::string_view name;
    K kind;
    Labels labels;
    Curve curve;
    float min, max, def;
    std::string_view unit;
    std::uint8_t decimals;
};

constexpr Curve LIN = Curve::linear();
constexpr Curve BIP = Curve::bipolar();
// The value passed in the tables lies inside the range of its row, such as 100 in the 1..9772 of
// Fixed Hz.
constexpr Curve skew(float mid) {
    return Curve::skew(mid);
}

// Like Row, but with one default per operator, while range, labels and unit are common to the six.
// The name is the part after "Op n".
struct OpRow {
    std::string_view name;
    K kind;
    Labels labels;
    Curve curve;
    float min, max;
    std::array<float, 6> def;  // operators 1..6
    std::string_view unit;
    std::uint8_t decimals;
};

constexpr std::array<float, 6> all(float v) {
    return {v, v, v, v, v, v};
}

// The order must match the OpField enumerators, because the loops below cast the row number to
// OpField. Defaults of Step rows are label indices: Num 13 shows "14", Fine 100 shows "0", and
// Detune 102 and 95 show "2 ct" and "-5 ct".
constexpr std::array<OpRow, OP_BLOCK> OP_ROWS{{
    {"Num", K::Step, L_1_32, LIN, 0, 31, {0, 13, 0, 0, 0, 0}, "", 0},
    {"Denom", K::Step, L_1_8, LIN, 0, 7, all(0), "", 0},
    {"Fixed Hz", K::Cont, {}, skew(100), 1, 9772, all(440), "Hz", 1},
    {"Fine", K::Step, L_FINE, LIN, 0, 200, all(100), "", 0},
    {"Detune", K::Step, L_DETUNE, LIN, 0, 200, {102, 100, 100, 100, 95, 105}, "", 0},
    {"Level", K::Step, L_0_99, LIN, 0, 99, {99, 17, 99, 64, 99, 42}, "", 0},
    {"Vel Sens", K::Step, L_0_7, LIN, 0, 7, {2, 7, 2, 6, 0, 6}, "", 0},
    {"EG R1", K::Step, L_0_99, LIN, 0, 99, {96, 95, 95, 95, 95, 95}, "", 0},
    {"EG R2", K::Step, L_0_99, LIN, 0, 99, {25, 50, 20, 29, 20, 29}, "", 0},
    {"EG R3", K::Step, L_0_99, LIN, 0, 99, {25, 35, 20, 20, 20, 20}, "", 0},
    {"EG R4", K::Step, L_0_99, LIN, 0, 99, {67, 78, 50, 50, 50, 50}, "", 0},
    {"EG L1", K::Step, L_0_99, LIN, 0, 99, all(99), "", 0},
    {"EG L2", K::Step, L_0_99, LIN, 0, 99, {35, 35, 83, 83, 83, 83}, "", 0},
    {"EG L3", K::Step, L_0_99, LIN, 0, 99, all(0), "", 0},
    {"EG L4", K::Step, L_0_99, LIN, 0, 99, all(0), "", 0},
    {"KS Break", K::Step, L_0_127, LIN, 0, 127, {60, 60, 60, 60, 60, 62}, "", 0},
    {"KS L Depth", K::Step, L_0_99, LIN, 0, 99, all(0), "", 0},
    {"KS R Depth", K::Step, L_0_99, LIN, 0, 99, {0, 0, 0, 0, 0, 19}, "", 0},
    {"KS Rate", K::Step, L_0_7, LIN, 0, 7, all(3), "", 0},
    {"Pan", K::Cont, {}, BIP, -1, 1, all(0), "", 2},
    {"Ratio Mode", K::Step, RATIO_MODES, LIN, 0, 1, all(0), "", 0},
    {"Phase", K::Cont, {}, LIN, 0, 1, all(0), "", 2},
}};

// Records 132..208.
constexpr std::array<Row, 77> GLOBAL_ROWS{{
    {"Algorithm", K::Step, L_1_32, LIN, 0, 31, 4, "", 0},
    {"Feedback", K::Cont, {}, LIN, 0, 7, 6, "", 2},
    {"LFO2 Shape", K::Step, LFO_SHAPES, LIN, 0, 5, 0, "", 0},
    {"LFO2 Rate", K::Cont, {}, skew(2), 0.01f, 50, 5.6f, "Hz", 1},
    {"LFO2 Delay", K::Cont, {}, skew(100), 0, 4000, 400, "ms", 1},
    {"LFO2 Fade", K::Cont, {}, skew(100), 0, 4000, 320, "ms", 1},
    {"LFO2 Sync", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"PEG R1", K::Step, L_0_99, LIN, 0, 99, 94, "", 0},
    {"PEG R2", K::Step, L_0_99, LIN, 0, 99, 67, "", 0},
    {"PEG R3", K::Step, L_0_99, LIN, 0, 99, 95, "", 0},
    {"PEG R4", K::Step, L_0_99, LIN, 0, 99, 60, "", 0},
    {"PEG L1", K::Step, L_PEG_LEVEL, LIN, 0, 198, 99, "", 0},
    {"PEG L2", K::Step, L_PEG_LEVEL, LIN, 0, 198, 99, "", 0},
    {"PEG L3", K::Step, L_PEG_LEVEL, LIN, 0, 198, 99, "", 0},
    {"PEG L4", K::Step, L_PEG_LEVEL, LIN, 0, 198, 99, "", 0},
    {"PEG Depth", K::Cont, {}, LIN, 0, 48, 48, "st", 2},
    {"Mod Env A", K::Cont, {}, skew(50), 0, 4000, 2, "ms", 1},
    {"Mod Env D", K::Cont, {}, skew(100), 0, 4000, 320, "ms", 1},
    {"Mod Env S", K::Cont, {}, LIN, 0, 1, 0.6f, "", 2},
    {"Mod Env R", K::Cont, {}, skew(100), 0, 4000, 180, "ms", 1},
    {"Mod Env Shape", K::Step, MOD_ENV_SHAPES, LIN, 0, 1, 0, "", 0},
    {"Assign", K::Step, ASSIGN_MODES, LIN, 0, 1, 0, "", 0},
    {"Legato", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Glide", K::Cont, {}, skew(100), 0, 2000, 0, "ms", 1},
    {"Stack Density", K::Step, L_1_8, LIN, 0, 7, 0, "", 0},
    {"Stack Detune", K::Cont, {}, skew(10), 0, 50, 8, "ct", 1},
    {"Stack Spread", K::Cont, {}, LIN, 0, 1, 0.6f, "", 2},
    {"Stack Phase", K::Cont, {}, LIN, 0, 1, 0.5f, "", 2},
    {"Stack Distrib", K::Step, STACK_DISTRIBUTIONS, LIN, 0, 2, 0, "", 0},
    {"Mtx 1 Depth", K::Cont, {}, BIP, -1, 1, 0, "", 2},
    {"Mtx 2 Depth", K::Cont, {}, BIP, -1, 1, 1, "", 2},
    {"Mtx 3 Depth", K::Cont, {}, BIP, -1, 1, 0, "", 2},
    {"Mtx 4 Depth", K::Cont, {}, BIP, -1, 1, 0.6f, "", 2},
    {"Mtx 5 Depth", K::Cont, {}, BIP, -1, 1, 1, "", 2},
    {"Mtx 6 Depth", K::Cont, {}, BIP, -1, 1, 1, "", 2},
    {"Mtx 7 Depth", K::Cont, {}, BIP, -1, 1, 0, "", 2},
    {"Mtx 8 Depth", K::Cont, {}, BIP, -1, 1, 0, "", 2},
    {"LFO1 Shape", K::Step, LFO_SHAPES, LIN, 0, 5, 0, "", 0},
    {"LFO1 Rate", K::Cont, {}, skew(2), 0.01f, 50, 2.4f, "Hz", 1},
    {"LFO1 Sync", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Delay On", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Delay Time", K::Cont, {}, skew(100), 1, 4000, 375, "ms", 1},
    {"Delay Sync", K::Togl, {}, LIN, 0, 1, 1, "", 0},
    {"Delay FB", K::Cont, {}, LIN, 0, 0.95f, 0.45f, "", 2},
    {"Delay Mix", K::Cont, {}, LIN, 0, 1, 0.25f, "", 2},
    {"Ping-Pong", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Reverb On", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Reverb Size", K::Cont, {}, LIN, 0, 1, 0.55f, "", 2},
    {"Reverb Decay", K::Cont, {}, skew(2), 0.1f, 20, 2.4f, "s", 3},
    {"Reverb Damp", K::Cont, {}, LIN, 0, 1, 0.5f, "", 2},
    {"Reverb Mix", K::Cont, {}, LIN, 0, 1, 0.2f, "", 2},
    {"Master Tune", K::Cont, {}, BIP, -100, 100, 0, "ct", 1},
    {"Master Vol", K::Cont, {}, LIN, -60, 6, -20, "dB", 1},
    {"Filter Enable", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Filter Cutoff", K::Cont, {}, skew(1000), 16.3516f, 20000, 20000, "Hz", 1},
    {"Filter Reso", K::Cont, {}, LIN, 0, 1, 0, "", 2},
    {"Filter Mode", K::Step, FILTER_MODES, LIN, 0, 3, 0, "", 0},
    {"Filter Slope", K::Step, FILTER_SLOPES, LIN, 0, 1, 1, "", 0},
    {"Filter Drive", K::Cont, {}, skew(8), 1, 64, 1, "", 2},
    {"Filter KeyTrk", K::Cont, {}, LIN, 0, 1, 0, "", 2},
    {"Cutoff Tuned", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Limiter", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"HP Cutoff", K::Cont, {}, skew(1000), 20, 18000, 20, "Hz", 1},
    {"Phaser On", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Phaser Rate", K::Cont, {}, skew(1), 0.05f, 8, 0.4f, "Hz", 1},
    {"Phaser Depth", K::Cont, {}, LIN, 0, 1, 0.6f, "", 2},
    {"Phaser FB", K::Cont, {}, BIP, -0.9f, 0.9f, 0.3f, "", 2},
    {"Phaser Mix", K::Cont, {}, LIN, 0, 1, 0.5f, "", 2},
    {"Phaser Stereo", K::Cont, {}, LIN, 0, 180, 180, "°", 0},
    {"Dyn On", K::Togl, {}, LIN, 0, 1, 0, "", 0},
    {"Dyn Thresh", K::Cont, {}, LIN, -60, 0, -12, "dB", 1},
    {"Dyn Ratio", K::Cont, {}, LIN, 1, 20, 4, "", 2},
    {"Dyn Attack", K::Cont, {}, skew(5), 0.1f, 200, 10, "ms", 1},
    {"Dyn Release", K::Cont, {}, skew(50), 5, 1000, 100, "ms", 1},
    {"Dyn Makeup", K::Cont, {}, LIN, 0, 24, 0, "dB", 1},
    {"Dyn Drive", K::Cont, {}, LIN, 0, 36, 0, "dB", 1},
    {"Dyn Mix", K::Cont, {}, LIN, 0, 1, 1, "", 2},
}};

// Records 331..334.
constexpr std::array<Row, 4> TAIL_ROWS{{
    {"Quality", K::Step, QUALITIES, LIN, 0, 1, 0, "", 0},
    {"Mod Env Delay", K::Cont, {}, skew(100), 0, 4000, 0, "ms", 1},
    {"Mod Env Hold", K::Cont, {}, skew(100), 0, 4000, 0, "ms", 1},
    {"Delay Colour", K::Cont, {}, BIP, -1, 1, 0, "", 2},
}};

// Holds only what differs between matrix fields; curve, unit and decimals are the same for them,
// and make_params derives range and default.
struct MatrixFieldRow {
    std::string_view name;
    K kind;
    Labels labels;
};

// In the order of the MatrixField enumerators, which the loops below reach by casting the row
// number. The first four rows also line up with the columns of MATRIX_DEFAULTS.
constexpr std::array<MatrixFieldRow, MATRIX_FIELDS> MATRIX_FIELD_ROWS{{
    {"On", K::Togl, {}},
    {"Source", K::Step, MATRIX_SOURCES_DATA},
    {"Dest", K::Step, MATRIX_DESTINATIONS_DATA},
    {"Curve", K::Step, MATRIX_CURVES_DATA},
    {"Scale By", K::Step, MATRIX_SOURCES_DATA},
    {"Scale Curve", K::Step, MATRIX_CURVES_DATA},
}};

// Slots 1..6 of the initial patch (On, Source, Dest, Curve); every other field is 0.
constexpr std::array<std::array<float, 4>, 6> MATRIX_DEFAULTS{{
    {1, 2, 19, 0},   // LFO 2 -> Global Pitch
    {1, 11, 22, 0},  // Voice Rand -> LFO 2 Phase
    {1, 7, 5, 1},    // Velocity -> Op 2 Level, Exp
    {1, 5, 20, 0},   // Mod Wheel -> LFO 1 Rate
    {1, 10, 3, 0},   // Voice Spread -> Op 1 Pan
    {1, 10, 9, 0},   // Voice Spread -> Op 3 Pan
}};

// Names made of a prefix and a field name ("Op 2 Level", "Mtx 12 Scale By").
constexpr TextTable<PARAM_COUNT, 24> make_names() {
    // Entries for the global and tail records stay empty here, because those records take their
    // names straight from their rows.
    TextTable<PARAM_COUNT, 24> t{};
    // Appends four pieces to one entry, so it may run once per index; a second call would join two
    // names. For operator 2 and "Level" it writes "Op 2 Level" at index 27.
    const auto name = [&](std::size_t i, std::string_view prefix, std::uint32_t n, std::string_view field) {
        t.append(i, prefix);
        t.append_int(i, static_cast<int>(n));
        t.append(i, " ");
        t.append(i, field);
    };
    for (std::uint32_t op = 1; op <= OP_COUNT; ++op) {
        for (std::uint32_t f = 0; f < OP_BLOCK; ++f) {
            name(op_param(op, static_cast<OpField>(f)), "Op ", op, OP_ROWS[f].name);
        }
        // The three curve choices are not part of the operator block, so they have index functions
        // of their own and are named separately.
        name(op_ks_left_curve(op), "Op ", op, "KS Left Curve");
        name(op_ks_right_curve(op), "Op ", op, "KS Right Curve");
        name(op_eg_curve(op), "Op ", op, "EG Curve");
    }
    for (std::uint32_t slot = 1; slot <= MATRIX_SLOTS; ++slot) {
        for (std::uint32_t f = 0; f < MATRIX_FIELDS; ++f) {
            name(matrix_param(slot, static_cast<MatrixField>(f)), "Mtx ", slot, MATRIX_FIELD_ROWS[f].name);
        }
        // The depths of slots 1 to 8 are ordinary global records with their names written out in
        // GLOBAL_ROWS, at indices 161 to 168. Later slots get theirs here.
        if (slot >= 9)
            name(matrix_depth(slot), "Mtx ", slot, "Depth");
    }
    return t;
}

// Must have static storage, since the specs keep views into its characters instead of copies.
constexpr auto NAMES = make_names();

// Labels matter to the stepped kind alone and are dropped for the others. Cont leaves the switch
// and shares the final return, so the function returns a value on every path.
constexpr SpecKind kind_of(K k, Labels labels) {
    switch (k) {
    case K::Step:
        return SpecKind::stepped(labels);
    case K::Togl:
        return SpecKind::toggle();
    case K::Cont:
        break;
    }
    return SpecKind::continuous();
}

// The one place where a ParamSpec is filled in, used by the operator, matrix, global and tail
// records alike. The index becomes the id, so callers pass the same index they store the result
// at.
constexpr ParamSpec record(std::uint32_t index, std::string_view name, K kind, Labels labels, Curve curve,
                           float min, float max, float def, std::string_view unit, std::uint8_t decimals) {
    ParamSpec s{};
    s.kind = kind_of(kind, labels);
    s.curve = curve;
    s.name = name;
    s.unit = unit;
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.id = index;
    // Indices 209 to 330 are not automatable. That leaves the depth of matrix slot 1, at 161,
    // automatable and the depth of slot 9 not.
    s.automatable = index <= 208 || index >= 331;
    s.decimals = decimals;
    return s;
}

// For rows that carry their own full name and a single default.
constexpr ParamSpec record(std::uint32_t index, const Row& r) {
    return record(index, r.name, r.kind, r.labels, r.curve, r.min, r.max, r.def, r.unit, r.decimals);
}

// Fills the array group by group. The groups must not overlap and must leave no gap: a record
// written twice would mean another index left empty, which table_is_whole reports.
constexpr std::array<ParamSpec, PARAM_COUNT> make_params() {
    std::array<ParamSpec, PARAM_COUNT> p{};
    for (std::uint32_t op = 1; op <= OP_COUNT; ++op) {
        for (std::uint32_t f = 0; f < OP_BLOCK; ++f) {
            const OpRow& r = OP_ROWS[f];
            std::uint32_t i = op_param(op, static_cast<OpField>(f));
            // Defaults count from 0 and operators from 1, hence op - 1. Operator 2's Level takes
            // r.def[1], which is 17.
            p[i] = record(i, NAMES.view(i), r.kind, r.labels, r.curve, r.min, r.max, r.def[op - 1], r.unit,
                          r.decimals);
        }
        // The index functions decide where these records go, away from the operator's other
        // fields, so operator indices do not form one block.
        std::uint32_t l = op_ks_left_curve(op), rt = op_ks_right_curve(op), eg = op_eg_curve(op);
        p[l] = record(l, NAMES.view(l), K::Step, KS_CURVES, LIN, 0, 3, 0, "", 0);
        // The default of 2 is "-Exp", while the left curve above starts at 0, "-Lin".
        p[rt] = record(rt, NAMES.view(rt), K::Step, KS_CURVES, LIN, 0, 3, 2, "", 0);
        p[eg] = record(eg, NAMES.view(eg), K::Step, EG_CURVES, LIN, 0, 1, 0, "", 0);
    }
    // Row g becomes record 132 + g, from Algorithm at 132 to Dyn Mix at 208. A row inserted in the
    // middle would move every global after it to another id.
    for (std::uint32_t g = 0; g < GLOBAL_ROWS.size(); ++g)
        p[132 + g] = record(132 + g, GLOBAL_ROWS[g]);
    for (std::uint32_t slot = 1; slot <= MATRIX_SLOTS; ++slot) {
        for (std::uint32_t f = 0; f < MATRIX_FIELDS; ++f) {
            const MatrixFieldRow& r = MATRIX_FIELD_ROWS[f];
            std::uint32_t i = matrix_param(slot, static_cast<MatrixField>(f));
            // A toggle has no labels, and size() - 1 on an empty list would wrap round to a huge
            // number, so its max is set directly. The 12 sources give 11 and the 52 destinations
            // give 51.
            float max = r.kind == K::Togl ? 1.0f : static_cast<float>(r.labels.size() - 1);
            // The tests come before the lookup and keep both indices inside MATRIX_DEFAULTS. Slot
            // 3, field 2 gives 5, the "Op 2 Level" destination; Scale By, Scale Curve and slots
            // from 7 on start at 0.
            float def = (slot <= 6 && f < 4) ? MATRIX_DEFAULTS[slot - 1][f] : 0.0f;
            p[i] = record(i, NAMES.view(i), r.kind, r.labels, LIN, 0, max, def, "", 0);
        }
        // The same split as in make_names, so a depth gets a name and a record together. Slots 1
        // to 8 were already placed by the global loop.
        if (slot >= 9) {
            std::uint32_t i = matrix_depth(slot);
            p[i] = record(i, NAMES.view(i), K::Cont, {}, BIP, -1, 1, 0, "", 2);
        }
    }
    // Row t becomes record 331 + t, which puts Delay Colour at 334, the last index.
    for (std::uint32_t t = 0; t < TAIL_ROWS.size(); ++t)
        p[331 + t] = record(331 + t, TAIL_ROWS[t]);
    return p;
}

// Being constexpr, this forces the whole build into the compiler, where an index out of range
// stops the compilation.
constexpr std::array<ParamSpec, PARAM_COUNT> PARAMS_DATA = make_params();

// Checks that catch a slip of transcription at build time.
constexpr bool table_is_whole() {
    // Goes through the finished records and not the source rows, so it also tests the index
    // functions and the ranges derived for the matrix.
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamSpec& s = PARAMS_DATA[i];
        // An index that no group wrote still holds a value-initialised spec, which the empty name
        // gives away. The negated comparison also refuses a NaN limit.
        if (s.id != i || s.name.empty() || !(s.min <= s.max))
            return false;
        // Defaults on the edge of the range are allowed, such as Filter Cutoff at its max of
        // 20000.
        if (s.default_value < s.min || s.default_value > s.max)
            return false;
        // A stepped value is an index into its labels, so the range has to run from 0 to the last
        // one. The four filter modes need a max of 3, and the 199 pitch levels a max of 198. These
        // are small whole numbers, which a float holds exactly, so plain equality is enough.
        if (s.kind.tag == tessaplate_model::SpecKindTag::Stepped &&
            (s.min != 0.0f || s.max != static_cast<float>(s.kind.labels.size() - 1)))
            return false;
        if (s.kind.tag == tessaplate_model::SpecKindTag::Toggle && (s.min != 0.0f || s.max != 1.0f))
            return false;
    }
    return true;
}
// Any slip in the rows above fails the build here instead of showing up in a running program.
static_assert(table_is_whole());
// The general check accepts two fields that have swapped places, so these lines pin known names to
// known indices. With 22 fields per operator, Level of operator 2 is 22 + 5 = 27.
static_assert(PARAMS_DATA[27].name == "Op 2 Level" && PARAMS_DATA[27].default_value == 17.0f);
static_assert(PARAMS_DATA[330].name == "Op 6 EG Curve");
// Slot 16 is the last one, so its depth here and its final field below fix where those two groups
// end.
static_assert(PARAMS_DATA[312].name == "Mtx 16 Depth");
static_assert(PARAMS_DATA[304].name == "Mtx 16 Scale Curve");
static_assert(PARAMS_DATA[208].name == "Dyn Mix");

}  // namespace

// constinit makes the build fail if this ever needed code at start-up, so other globals may read
// PARAMS during their own initialisation. The copied names and labels still view the constant
// tables above.
constinit const std::array<ParamSpec, PARAM_COUNT> PARAMS = PARAMS_DATA;

}  // namespace zorta
