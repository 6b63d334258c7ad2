// The instrument's parameter table and the engine's own must describe one patch.

#include <gtest/gtest.h>

#include <string>

#include "zorta-engine/default_patch.hpp"
#include "zorta-engine/params.hpp"
#include "zorta/params.hpp"

using tessaplate_model::SpecKindTag;
using zorta::PARAMS;
using namespace zorta_engine;

// Compares defaults by position, so both tables must keep the same order; a row inserted in just
// one of them shifts every later comparison.
TEST(EngineParamsAgree, DefaultsEqualTheInitPatch) {
    const auto& init = default_param_values();
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
        const ParamDesc& d = ENGINE_PARAMS[i];
        SCOPED_TRACE(std::string(d.id));
        // Whole-number rows: the editor holds the 0-based step.
        const float shift = d.kind == ParamKind::Int ? d.min : 0.0f;
        EXPECT_EQ(PARAMS[i].default_value + shift, init[i]);
    }
    for (std::size_t s = 0; s < MATRIX_SLOTS; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s + 1));
        const MatrixRow& r = default_matrix()[s];
        // Each slot takes six consecutive parameters from 209 on: slot 1 has 209 to 214, slot 2
        // starts at 215.
        const std::size_t b = 209 + 6 * s;
        EXPECT_EQ(PARAMS[b + 0].default_value, r.on ? 1.0f : 0.0f);
        EXPECT_EQ(PARAMS[b + 1].default_value, r.source);
        EXPECT_EQ(PARAMS[b + 2].default_value, r.dest);
        EXPECT_EQ(PARAMS[b + 3].default_value, r.curve);
        EXPECT_EQ(PARAMS[b + 4].default_value, r.scale_by);
        EXPECT_EQ(PARAMS[b + 5].default_value, r.scale_curve);
        // Depths from slot 9 on sit in a block of their own, outside the six-parameter rows: slot
        // 9 (s = 8) has its row at 257 and its depth at 305.
        if (s >= 8) {
            EXPECT_EQ(PARAMS[305 + s - 8].default_value, r.depth);
        }
    }
    // The curves lie in left and right pairs, followed by one more parameter per operator:
    // operator 6 (o = 5) uses 323, 324 and 330.
    for (std::size_t o = 0; o < 6; ++o) {
        EXPECT_EQ(PARAMS[313 + 2 * o].default_value, 0.0f) << "op " << o + 1 << " left \"-Lin\"";
        EXPECT_EQ(PARAMS[314 + 2 * o].default_value, 2.0f) << "op " << o + 1 << " right \"-Exp\"";
        EXPECT_EQ(PARAMS[325 + o].default_value, 0.0f) << "op " << o + 1 << " \"Exp\"";
    }
}

TEST(EngineParamsAgree, RangesAndStepCounts) {
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
        const ParamDesc& d = ENGINE_PARAMS[i];
        const auto& p = PARAMS[i];
        SCOPED_TRACE(std::string(d.id));
        // An id must equal its position, since PARAMS is indexed by id elsewhere, as in the last
        // loop here.
        EXPECT_EQ(p.id, i);
        switch (d.kind) {
        case ParamKind::Int:
            EXPECT_EQ(p.kind.tag, SpecKindTag::Stepped);
            EXPECT_EQ(p.min, 0.0f);
            // An engine range of 1 to 32 would become steps 0 to 31.
            EXPECT_EQ(p.max, d.max - d.min) << "steps";
            break;
        case ParamKind::Choice:
            EXPECT_EQ(p.kind.tag, SpecKindTag::Stepped);
            // Equal sizes are required before the loop, which indexes both label lists by the
            // engine's count.
            ASSERT_EQ(p.kind.labels.size(), d.labels.size());
            for (std::size_t k = 0; k < d.labels.size(); ++k)
                EXPECT_EQ(p.kind.labels[k], d.labels[k]);
            break;
        case ParamKind::Toggle:
            EXPECT_EQ(p.kind.tag, SpecKindTag::Toggle);
            break;
        case ParamKind::Linear:
        // Both kinds count as continuous here; their ranges are compared unshifted, and the skew
        // itself is not compared.
        case ParamKind::Skew:
            EXPECT_EQ(p.kind.tag, SpecKindTag::Continuous);
            EXPECT_EQ(p.min, d.min);
            EXPECT_EQ(p.max, d.max);
            break;
        }
    }
    // These rows are looked up by id instead of by table position, and the lookup can return null,
    // so it is checked before use.
    for (uint32_t id : {332u, 333u, 334u}) {
        const ParamDesc* d = engine_param_desc(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(PARAMS[id].min, d->min) << id;
        EXPECT_EQ(PARAMS[id].max, d->max) << id;
    }
}
