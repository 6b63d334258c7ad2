// Whole random patches: reproducibility, the safety pass and the promises a sweep can check.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "random_draws.hpp"
#include "zorta-engine/coherence.hpp"
#include "tessaplate/random_names.hpp"
#include "zorta/random.hpp"
#include "tessaplate/random.hpp"

using namespace zorta::random;
using zorta::MatrixField;
using zorta::OpField;
using zorta::PARAMS;
using zorta::Rng;
using zorta::Seed;

namespace {

// Compares floats by bit pattern, because float equality takes 0.0 and -0.0 as the same value and
// does not match a NaN with itself. Equal results here mean the same 32 bits in each place.
std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (float x : v)
        out.push_back(std::bit_cast<std::uint32_t>(x));
    return out;
}

// Starts a fresh generator on each call, so two calls with one seed share no state. The third
// argument of random_sound is fixed to the defaults, which leaves the current patch as the one
// thing a caller can vary.
RandomPreset make(std::uint32_t seed, const std::vector<float>& current) {
    Rng rng = Seed{seed}.rng();
    return random_sound(rng, current, default_values());
}

// Takes the vector by value and returns the changed copy, so the caller's patch is untouched. The
// depth needs its own write because it is addressed by row_depth and not as one of the six fields.
// Tests then switch on just the row they study, and no default row can disturb the result.
std::vector<float> with_rows_off(std::vector<float> v) {
    for (std::uint32_t r = 0; r < 16; ++r) {
        for (std::uint32_t f = 0; f < 6; ++f)
            v[row_field(r, static_cast<MatrixField>(f))] = 0.0f;
        v[row_depth(r)] = 0.0f;
    }
    return v;
}

}  // namespace

TEST(RandomBuilder, SameSeedSamePatch) {
    const std::vector<float> current = default_values();
    // The seeds include both ends of a 25-bit range, 0 and 33554431, where a slip in seeding would
    // be easiest to see.
    for (std::uint32_t seed : {0u, 1u, 838141u, 12345u, (1u << 25) - 1}) {
        const RandomPreset a = make(seed, current), b = make(seed, current);
        EXPECT_EQ(bits_of(a.values), bits_of(b.values)) << seed;
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.flavour_word, b.flavour_word);
        EXPECT_EQ(a.comment, b.comment);
        EXPECT_EQ(a.values.size(), zorta::PARAM_COUNT);
    }
}

TEST(RandomBuilder, OnlyTuningVolumeAndQualityComeFromTheCurrentPatch) {
    std::vector<float> other = default_values();
    for (std::size_t i = 0; i < other.size(); ++i)
        other[i] = PARAMS[i].max;  // a very different patch
    // The three fields that are carried over get values of their own. The tune is fractional and
    // negative, so rounding or a reset to the default on the way through would show in the exact
    // comparison below.
    other[ix::MASTER_TUNE] = -37.5f;
    other[ix::MASTER_VOL] = 2.0f;
    other[zorta::QUALITY] = 1.0f;
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        const RandomPreset a = make(seed, default_values()), b = make(seed, other);
        // The remaining fields must agree bit for bit although the two current patches differ
        // almost everywhere. This catches a recipe that reads a value from the current patch
        // before writing it.
        for (std::uint32_t i = 0; i < zorta::PARAM_COUNT; ++i) {
            if (i == ix::MASTER_TUNE || i == ix::MASTER_VOL || i == zorta::QUALITY) {
                EXPECT_EQ(b.values[i], other[i]);
            } else {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.values[i]),
                          std::bit_cast<std::uint32_t>(b.values[i]))
                    << "seed " << seed << " " << PARAMS[i].name;
            }
        }
        // The name is drawn last, so equal names also show that the current patch did not change
        // how many draws were made.
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.comment, b.comment);
    }
}

// Replays random_sound by hand, step by step, from a second generator with the same seed. A draw
// added, dropped or moved between the steps changes what existing seeds produce, and fails here.
TEST(RandomBuilder, DrawOrderIsFlavourThenPatchThenName) {
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        Rng rng = Seed{seed}.rng();
        const RandomPreset p = random_sound(rng, default_values(), default_values());

        Rng replay = Seed{seed}.rng();
        // The first draw modulo 12 picks the flavour. It is spent before build runs, so build has
        // to be handed the generator one draw further on.
        const auto flavour = static_cast<Flavour>(replay.next() % 12);
        EXPECT_EQ(flavour_of(Seed{seed}), static_cast<std::uint64_t>(flavour));
        const Built built = build(flavour, replay, default_values(), default_values());
        EXPECT_EQ(bits_of(built.values), bits_of(p.values));
        EXPECT_EQ(tessaplate::random::names::name(replay), p.name);
        // Equal end states mean that random_sound makes no draws besides the flavour, the patch
        // and the name.
        EXPECT_EQ(replay.state(), rng.state());
        EXPECT_EQ(p.flavour_word, std::string(FLAVOUR_WORDS[static_cast<std::size_t>(flavour)]));
        EXPECT_EQ(p.comment, comment(flavour, built.features));

        // The overload on a plain 64-bit word must write the advanced state back into that word,
        // and end exactly where the Rng overload does.
        std::uint64_t word = Seed{seed}.rng().state();
        const RandomPreset q = random_sound(word, default_values(), default_values());
        EXPECT_EQ(word, rng.state());
        EXPECT_EQ(q.name, p.name);
    }
}

TEST(RandomBuilder, Comment) {
    using F = SoundFeature;
    // An array cannot have zero elements, so the empty feature list is a span of length 0 over a
    // one-element array.
    const F none[1]{};
    const F one[]{F::Gate};
    const F two[]{F::SweptFilter, F::PhaseDrift};
    EXPECT_EQ(comment(Flavour::Bass, std::span<const F>(none, 0)), "Random Bass");
    EXPECT_EQ(comment(Flavour::FX, one), "Random FX with a gate");
    EXPECT_EQ(comment(Flavour::Pad, two), "Random Pad with a swept filter and phase drift");
}

// Checks the rule that leaves one audible carrier. Its level is raised to at least 80, and its L1
// becomes 99 when both L1 and L3 are below 60. With L1 40 and L3 70 the larger is 70, so L1 stays
// 40; with 40 and 50 it becomes 99.
TEST(RandomBuilder, SafeLoudestCarrier) {
    struct Case {
        const char* what;
        float level1, level3;  // algorithm 1: carriers 1 and 3
        float l1, l3;          // EG L1 and L3 of the loudest
        std::uint32_t loudest;
        float want_level, want_l1;
    };
    const Case cases[]{
        {"larger of L1 and L3 is 70: L1 kept", 90, 50, 40, 70, 1, 90, 40},
        {"both below 60: L1 raised", 90, 50, 40, 50, 1, 90, 99},
        {"quiet loudest raised to 80", 30, 20, 99, 0, 1, 80, 99},
        {"equal levels: the later carrier", 70, 70, 10, 10, 3, 80, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> v = with_rows_off(default_values());
        // The parameter counts from zero, so 0 selects algorithm 1, whose carriers are 1 and 3.
        v[ix::ALGORITHM] = 0;
        v[zorta::op_param(1, OpField::Level)] = c.level1;
        v[zorta::op_param(3, OpField::Level)] = c.level3;
        v[zorta::op_param(c.loudest, OpField::EgL1)] = c.l1;
        v[zorta::op_param(c.loudest, OpField::EgL3)] = c.l3;
        // The other carrier must come through unchanged. In the tie at 70 this shows that carrier
        // 3 alone goes up to 80 while carrier 1 stays at 70.
        const std::uint32_t other = c.loudest == 1 ? 3 : 1;
        const std::vector<float> before = v;
        safe(v, false);
        EXPECT_EQ(v[zorta::op_param(c.loudest, OpField::Level)], c.want_level);
        EXPECT_EQ(v[zorta::op_param(c.loudest, OpField::EgL1)], c.want_l1);
        EXPECT_EQ(v[zorta::op_param(other, OpField::Level)], before[zorta::op_param(other, OpField::Level)]);
        EXPECT_EQ(v[ix::LIMITER], 1.0f);
    }
}

TEST(RandomBuilder, SafeCapsAndMakeUp) {
    struct Case {
        const char* what;
        bool fx;
        float feedback, mode, cutoff, reso, hp, filter_on;
        float want_feedback, want_cutoff, want_reso, want_hp, want_dyn_on, want_makeup;
    };
    const Case cases[]{
        {"FX keeps feedback 7", true, 7, 1, 100, 0, 20, 0, 7, 100, 0, 20, 0, -1},
        {"others end at 6", false, 7, 1, 100, 0, 20, 0, 6, 100, 0, 20, 0, -1},
        {"LP cutoff at least 150", false, 2, 0, 100, 0, 20, 0, 2, 150, 0, 20, 0, -1},
        {"HP mode keeps a low cutoff; low cut capped", false, 2, 1, 100, 0, 5000, 0, 2, 100, 0, 300, 0, -1},
        {"resonance 0.7 with the filter on: 10.9 dB", false, 0, 2, 800, 0.7f, 20, 1, 0, 800, 0.7f, 20, 1,
         10.9f},
        {"resonance capped first", false, 0, 2, 800, 1.0f, 20, 1, 0, 800, 0.7f, 20, 1, 10.9f},
        {"resonance 0.01: below half a dB, off", false, 0, 2, 800, 0.01f, 20, 1, 0, 800, 0.01f, 20, 0, -1},
        {"filter off: no make-up", false, 0, 2, 800, 0.7f, 20, 0, 0, 800, 0.7f, 20, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> v = with_rows_off(default_values());
        v[ix::FEEDBACK] = c.feedback;
        v[ix::FILTER_MODE] = c.mode;
        v[ix::FILTER_CUTOFF] = c.cutoff;
        v[ix::FILTER_RESO] = c.reso;
        v[ix::HP_CUTOFF] = c.hp;
        v[ix::FILTER_ENABLE] = c.filter_on;
        // The dynamics start switched on, so an expected 0 proves that safe turns them off when no
        // make-up is needed, and does not merely leave them alone.
        v[ix::DYN_ON] = 1;
        safe(v, c.fx);
        EXPECT_EQ(v[ix::FEEDBACK], c.want_feedback);
        EXPECT_EQ(v[ix::FILTER_CUTOFF], c.want_cutoff);
        EXPECT_EQ(v[ix::FILTER_RESO], c.want_reso);
        EXPECT_EQ(v[ix::HP_CUTOFF], c.want_hp);
        EXPECT_EQ(v[ix::DYN_ON], c.want_dyn_on);
        // A negative want_makeup marks the cases without make-up, where the other dynamics fields
        // are not checked.
        if (c.want_makeup >= 0) {
            EXPECT_FLOAT_EQ(v[ix::DYN_MAKEUP], c.want_makeup);
            // With a ratio of 1 and no drive the dynamics stage does not compress or colour the
            // sound; it serves as a plain gain.
            EXPECT_EQ(v[ix::DYN_THRESH], 0.0f);
            EXPECT_EQ(v[ix::DYN_RATIO], 1.0f);
            EXPECT_EQ(v[ix::DYN_DRIVE], 0.0f);
            EXPECT_EQ(v[ix::DYN_MIX], 1.0f);
        }
    }
}

// A row goes off when its source or its scale cannot work with its destination. In the fourth case
// the wheel is the source and Voice Rand, as the scale, is what rules the row out, so both have to
// be tested against the destination.
TEST(RandomBuilder, SafeSwitchesOffRowsTheEngineCannotHonour) {
    struct Case {
        const char* what;
        float source, dest, scale;
        bool stays_on;
    };
    const Case cases[]{
        {"LFO 1 on its own rate", src::LFO1, 20, 0, false},
        {"Voice Idx on the cutoff", src::VOICE_IDX, dst::CUTOFF, 0, false},
        {"per-voice source on a shared destination", src::VELOCITY, 25, 0, false},
        {"scale finer than the destination", src::MOD_WHEEL, 25, src::VOICE_RAND, false},
        {"LFO 2 on global pitch", src::LFO2, dst::GLOBAL_PITCH, 0, true},
        {"out-of-range codes count as none", 40, 200, 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> v = with_rows_off(default_values());
        v[row_field(4, MatrixField::On)] = 1;
        v[row_field(4, MatrixField::Source)] = c.source;
        v[row_field(4, MatrixField::Dest)] = c.dest;
        v[row_field(4, MatrixField::ScaleBy)] = c.scale;
        v[row_depth(4)] = 0.5f;
        // Only the On field may change. Source and depth are compared afterwards because safe
        // disables a row without erasing it.
        safe(v, false);
        EXPECT_EQ(v[row_field(4, MatrixField::On)], c.stays_on ? 1.0f : 0.0f);
        EXPECT_EQ(v[row_field(4, MatrixField::Source)], c.source);  // other fields stay
        EXPECT_EQ(v[row_depth(4)], 0.5f);
    }
}

// Everything a random patch promises, over many seeds.
TEST(RandomBuilder, SweepKeepsEveryPromise) {
    const std::vector<float> defaults = default_values();
    std::array<int, FLAVOUR_COUNT> per_flavour{};
    std::set<std::string> names;
    for (std::uint32_t seed = 0; seed < 6000; ++seed) {
        // The step of 5591 spreads 6000 seeds over the 25-bit range: the last is 5999 * 5591 =
        // 33540409, just under 33554432.
        Rng rng = Seed{seed * 5591u}.rng();
        // Calls build directly, since the features are needed below. The flavour draw still has to
        // come first to give the same patch as random_sound.
        const auto flavour = static_cast<Flavour>(rng.next() % 12);
        const Built b = build(flavour, rng, defaults, defaults);
        const std::vector<float>& v = b.values;
        ++per_flavour[static_cast<std::size_t>(flavour)];
        SCOPED_TRACE("seed " + std::to_string(seed * 5591u) + " " +
                     std::string(FLAVOUR_WORDS[static_cast<std::size_t>(flavour)]));
        ASSERT_EQ(v.size(), zorta::PARAM_COUNT);
        for (std::uint32_t i = 0; i < v.size(); ++i) {
            // A failed ASSERT ends the whole sweep at the first bad value. Clamping must leave the
            // value as it is, which proves that it lies in range and, for stepped parameters, on a
            // whole step.
            ASSERT_TRUE(std::isfinite(v[i])) << PARAMS[i].name;
            ASSERT_EQ(PARAMS[i].clamp(v[i]), v[i]) << PARAMS[i].name << " = " << v[i];
        }
        EXPECT_EQ(v[ix::LIMITER], 1.0f);
        EXPECT_LE(v[ix::FILTER_RESO], 0.7f);
        EXPECT_LE(v[ix::HP_CUTOFF], 300.0f);
        if (v[ix::FILTER_MODE] == 0.0f) {
            EXPECT_GE(v[ix::FILTER_CUTOFF], 150.0f);
        }
        if (flavour != Flavour::FX) {
            EXPECT_LE(v[ix::FEEDBACK], 6.0f);
        }
        if (flavour == Flavour::Organ) {
            EXPECT_LE(v[ix::FEEDBACK], 3.0f);
        }
        if (flavour == Flavour::Pad) {
            // A density of 0 is what a single lane writes, so this says that a pad has more than
            // one.
            EXPECT_GE(v[ix::STACK_DENSITY], 1.0f);
        }
        if (flavour == Flavour::Ensemble) {
            EXPECT_GE(v[ix::STACK_DENSITY], 2.0f);
        }

        // The loudest carrier is heard.
        const auto& shape = zorta_engine::ALGORITHMS[static_cast<std::size_t>(v[ix::ALGORITHM])];
        // Modulators are skipped because their level shapes timbre and is not heard directly. A
        // loud modulator must not hide a set of quiet carriers.
        float loudest = 0;
        for (std::uint32_t k = 1; k <= 6; ++k)
            if (shape.is_carrier(k))
                loudest = std::max(loudest, v[zorta::op_param(k, OpField::Level)]);
        EXPECT_GE(loudest, 80.0f);

        for (std::uint32_t r = 0; r < 16; ++r) {
            // Rows that are off may still hold a pairing the engine cannot honour, as safe leaves
            // their fields in place, so only active rows are checked.
            if (v[row_field(r, MatrixField::On)] < 0.5f)
                continue;
            const auto s = static_cast<std::uint8_t>(v[row_field(r, MatrixField::Source)]);
            const auto d = static_cast<std::uint8_t>(v[row_field(r, MatrixField::Dest)]);
            const auto sc = static_cast<std::uint8_t>(v[row_field(r, MatrixField::ScaleBy)]);
            EXPECT_EQ(zorta_engine::coherence(s, d), 0) << "row " << r;
            EXPECT_EQ(zorta_engine::coherence(sc, d), 0) << "row " << r;
        }

        // Features: distinct; a filter feature leaves only the others eligible; Bass has no gate.
        std::set<SoundFeature> seen(b.features.begin(), b.features.end());
        EXPECT_EQ(seen.size(), b.features.size());
        EXPECT_LE(b.features.size(), 2u);
        // Codes 0 to 2 are the filter features. If one comes first, the second must be 3 or
        // higher, so a pair such as 0 then 2 fails.
        if (b.features.size() == 2 && static_cast<int>(b.features[0]) <= 2) {
            EXPECT_GE(static_cast<int>(b.features[1]), 3);
        }
        if (flavour == Flavour::Bass) {
            EXPECT_EQ(seen.count(SoundFeature::Gate), 0u);
            for (std::uint32_t r = 0; r < 16; ++r)  // octave steps stay global
                if (v[row_field(r, MatrixField::Curve)] == curve::UNIPOLAR &&
                    v[row_field(r, MatrixField::On)] >= 0.5f) {
                    EXPECT_EQ(v[row_field(r, MatrixField::Dest)], dst::GLOBAL_PITCH);
                }
        }
        std::vector<std::uint32_t> carriers;
        for (std::uint32_t k = 1; k <= 6; ++k)
            if (shape.is_carrier(k))
                carriers.push_back(k);
        if (flavour == Flavour::Mallet) {  // the tremolo waits for the wheel
            // The destination test selects codes 2, 5, 8, 11, 14 and 17. An LFO 1 row with
            // negative depth on one of them must be scaled by the wheel.
            for (std::uint32_t r = 0; r < 16; ++r)
                if (v[row_field(r, MatrixField::Source)] == src::LFO1 && v[row_depth(r)] < 0.0f &&
                    static_cast<int>(v[row_field(r, MatrixField::Dest)]) % 3 == 2 &&
                    v[row_field(r, MatrixField::Dest)] <= 17.0f) {
                    EXPECT_EQ(v[row_field(r, MatrixField::ScaleBy)], src::MOD_WHEEL) << "row " << r;
                }
        }
        if (flavour == Flavour::Brass && v[ix::PEG_L1] != 99.0f) {  // a scoop from -9 to -3
            // The bounds are 99 - 9 = 90 and 99 - 3 = 96. An L1 of exactly 99 is a patch without a
            // scoop and is left out above.
            EXPECT_GE(v[ix::PEG_L1], 90.0f);
            EXPECT_LE(v[ix::PEG_L1], 96.0f);
        }
        if (flavour == Flavour::FX && carriers.size() == 6) {  // L = 89 + 3, carriers at L - 6 to L
            for (std::uint32_t k : carriers) {
                EXPECT_GE(v[zorta::op_param(k, OpField::Level)], 86.0f) << k;
                EXPECT_LE(v[zorta::op_param(k, OpField::Level)], 92.0f) << k;
            }
        }
        if (flavour == Flavour::Lead && carriers.size() == 1) {
            // A lone carrier has a target of 99 at most, and levels fall up to 3 below the target,
            // which gives 96.
            EXPECT_GE(v[zorta::op_param(carriers[0], OpField::Level)], 96.0f);
        }
        // Organ: a 1/1 first carrier at level L, every carrier on its own ratio.
        if (flavour == Flavour::Organ) {
            std::vector<std::uint32_t> c;
            for (std::uint32_t k = 1; k <= 6; ++k)
                if (shape.is_carrier(k))
                    c.push_back(k);
            // The stored 31 is algorithm 32, the one with six carriers. Stored ratios count from
            // zero too, so 1/1 appears as Num 0 and Denom 0.
            const float l = v[ix::ALGORITHM] == 31 ? 91 : 92;  // six carriers, else five
            EXPECT_EQ(v[zorta::op_param(c[0], OpField::Num)], 0.0f);
            EXPECT_EQ(v[zorta::op_param(c[0], OpField::Denom)], 0.0f);
            EXPECT_EQ(v[zorta::op_param(c[0], OpField::Level)], l);
            // Pairs of stored values go into a set, so two carriers on the same ratio collapse
            // into one entry and the sizes differ.
            std::set<std::pair<float, float>> ratios;
            for (std::uint32_t k : c)
                ratios.insert({v[zorta::op_param(k, OpField::Num)], v[zorta::op_param(k, OpField::Denom)]});
            EXPECT_EQ(ratios.size(), c.size());
        }
        // After build the generator stands where random_sound would draw the name, so this yields
        // the name that belongs to the seed.
        Rng name_rng = rng;
        names.insert(tessaplate::random::names::name(name_rng));
    }
    // An even split gives 6000 / 12 = 500 patches per flavour. The bound of 300 leaves room for
    // chance but catches a flavour that is rarely reached.
    for (std::size_t f = 0; f < FLAVOUR_COUNT; ++f)
        EXPECT_GT(per_flavour[f], 300) << f;
    EXPECT_GT(names.size(), 3000u);
}

TEST(RandomSound, FlavourIsTheFirstDrawModTwelve) {
    struct Case {
        std::uint32_t seed;
        std::uint64_t flavour;
    };
    // Fixed pairs pin down the seeding, the generator and the modulus together. A change to one of
    // them would give existing seeds another flavour even if the tests that compare two runs still
    // passed.
    const Case cases[]{{0, 0}, {1, 7}, {2, 1}, {3, 10}, {12345, 4}, {(1u << 25) - 1, 5}, {838141, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(zorta::random::flavour_of(Seed{c.seed}), c.flavour) << c.seed;
}
