// The factory table: rebuilt from its seeds, matching its data files, readable, and sounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tessaplate-model/app_version.hpp"
#include "tessaplate/names.hpp"
#include "tessaplate-model/preset.hpp"
#include "zorta/factory.hpp"
#include "zorta/factory_review.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

using zorta::FACTORY_PRESETS;
using zorta::FACTORY_SEEDS;
using zorta::PARAMS;
using zorta::Seed;
namespace fs = std::filesystem;

namespace {

const fs::path DATA = fs::path(ZORTA_SOURCE_DIR) / "zorta" / "data" / "factory";

// Binary mode keeps line endings as stored, since the text is compared byte for byte. A file that
// cannot be opened reads as an empty string and so shows up as a mismatch.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The sound of a seed as the factory keeps it: levelled as its file says.
static zorta::FactorySound levelled_sound(std::size_t i) {
    zorta::FactorySound sound = zorta::factory_sound(Seed{FACTORY_SEEDS[i]});
    // The seed does not hold the levelling, so it is read back from the preset's own text. If that
    // text does not parse, the sound is returned as the seed made it. Whether the levelling is
    // right is judged from rendered audio in LevelledToOneLoudness.
    auto parsed = tessaplate_model::Preset::parse(FACTORY_PRESETS[i].text);
    if (parsed)
        zorta::apply_levelling(sound, zorta::levelling_of(parsed->values_for(PARAMS)));
    return sound;
}

// Row i of the seed table belongs to row i of the preset table. The whole text is compared, so a
// change in the generator that alters a factory sound fails here until the table is rebuilt.
TEST(FactoryPresets, RebuildFromTheirSeeds) {
    for (std::size_t i = 0; i < zorta::FACTORY_COUNT; ++i) {
        const Seed seed{FACTORY_SEEDS[i]};
        SCOPED_TRACE(seed.fmt());
        // A seed is written as five characters of 5 bits each, which makes 25 bits.
        EXPECT_LT(seed.value, 1u << 25);
        const zorta::FactorySound sound = levelled_sound(i);
        EXPECT_EQ(FACTORY_PRESETS[i].category, sound.category);
        EXPECT_EQ(FACTORY_PRESETS[i].name, sound.name);
        EXPECT_EQ(FACTORY_PRESETS[i].text, zorta::factory_text(sound));
        EXPECT_EQ(sound.category,
                  zorta::random::FLAVOUR_WORDS[static_cast<std::size_t>(zorta::random::flavour_of(seed))]);
        const std::string tail = ", seed " + seed.fmt();
        // The comment must be longer than the tail, or the subtraction below would wrap around.
        ASSERT_GT(sound.comment.size(), tail.size());
        EXPECT_EQ(sound.comment.substr(sound.comment.size() - tail.size()), tail);
    }
}

TEST(FactoryPresets, RunByFlavourThenName) {
    // Turns a category into its place in the flavour list, which is not alphabetical order by
    // contract. An unknown word gets the index past the end.
    auto flavour = [](std::string_view category) {
        const auto& words = zorta::random::FLAVOUR_WORDS;
        return std::find(words.begin(), words.end(), category) - words.begin();
    };
    for (std::size_t i = 1; i < zorta::FACTORY_COUNT; ++i) {
        const tessaplate::FactoryPreset &a = FACTORY_PRESETS[i - 1], &b = FACTORY_PRESETS[i];
        const auto fa = flavour(a.category), fb = flavour(b.category);
        // The strict comparison of names also rejects two presets of the same name next to each
        // other in one flavour.
        EXPECT_TRUE(fa < fb || (fa == fb && a.name < b.name)) << a.name << " before " << b.name;
    }
    EXPECT_EQ(FACTORY_PRESETS.front().name, "Fumbling Staircase");
    EXPECT_EQ(FACTORY_SEEDS.front(), 12994553u);
}

TEST(FactoryPresets, MatchTheirDataFiles) {
    std::size_t files = 0;
    // With an error code, a directory that cannot be opened gives an empty walk, and the test
    // fails on the count instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(DATA, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".preset")
            ++files;
    // The count finds files that no longer have a row; the loop below finds rows whose file is
    // missing or different.
    EXPECT_EQ(files, zorta::FACTORY_COUNT) << "stale or missing files under " << DATA;
    for (const tessaplate::FactoryPreset& p : FACTORY_PRESETS) {
        const fs::path file = DATA / std::string(p.category) / (std::string(p.name) + ".preset");
        EXPECT_EQ(read_file(file), p.text) << file;
    }
}

TEST(FactoryPresets, ReadBackAsTheirSounds) {
    const tessaplate_model::AppVersion app{"zor-ta", "0.1.7"};
    std::set<std::pair<std::string_view, std::string_view>> places;
    std::set<std::string_view> categories;
    for (std::size_t i = 0; i < zorta::FACTORY_COUNT; ++i) {
        const tessaplate::FactoryPreset& row = FACTORY_PRESETS[i];
        SCOPED_TRACE(std::string(row.name));
        auto parsed = tessaplate_model::Preset::parse(row.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->name, row.name);
        EXPECT_EQ(parsed->category, std::string(row.category));
        EXPECT_EQ(parsed->author, std::string(zorta::FACTORY_AUTHOR));
        ASSERT_TRUE(parsed->comment.has_value());
        EXPECT_EQ(parsed->comment->rfind("Random ", 0), 0u);
        // The comment comes from the seed alone, so the sound is used here without its levelling.
        EXPECT_EQ(*parsed->comment, zorta::factory_sound(Seed{FACTORY_SEEDS[i]}).comment);
        EXPECT_FALSE(parsed->product.has_value());
        EXPECT_FALSE(parsed->version.has_value());
        // Factory texts carry no product or version, and the app has to accept a preset without
        // them.
        auto accepted = app.accepts(parsed->product, parsed->version);
        EXPECT_TRUE(accepted) << accepted.error();

        // Ids 0..333 in order; the last record reads back as its default.
        ASSERT_EQ(parsed->values.size(), zorta::PARAM_COUNT - 1);
        for (std::uint32_t id = 0; id + 1 < zorta::PARAM_COUNT; ++id)
            EXPECT_EQ(parsed->values[id].first, id);
        // Fills in the default for the last parameter, which the text leaves out; that is why the
        // loop below stops one short.
        const std::vector<float> values = parsed->values_for(PARAMS);
        const zorta::FactorySound sound = levelled_sound(i);
        // Compares bit patterns, so writing a value as text and parsing it must lose nothing, and
        // 0 and -0 count as different.
        for (std::uint32_t k = 0; k + 1 < zorta::PARAM_COUNT; ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(values[k]), std::bit_cast<std::uint32_t>(sound.values[k]))
                << PARAMS[k].name;
        EXPECT_EQ(values.back(), PARAMS.back().default_value);

        // The stores and the browser take the name and the folder as they are.
        const auto name = tessaplate::valid_name(row.name);
        const auto folder = tessaplate::valid_folder_name(row.category);
        ASSERT_TRUE(name) << name.error();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*name, row.name);
        EXPECT_EQ(*folder, row.category);

        // Only the pair has to be unique, as it forms the file path; two categories may share a
        // name.
        EXPECT_TRUE(places.insert({row.category, row.name}).second) << "duplicate category and name";
        categories.insert(row.category);
    }
    EXPECT_EQ(categories.size(), zorta::random::FLAVOUR_COUNT);  // every flavour is represented
}

// Levelled to one loudness for the phrase the factory tool plays, peaks under the limit.
TEST(FactoryPresets, LevelledToOneLoudness) {
    // The extremes start the wrong way round so that the first preset replaces both. This works
    // for loudness between -120 and 0 dB.
    float quietest = 0.0f, loudest = -120.0f;
    for (const tessaplate::FactoryPreset& row : FACTORY_PRESETS) {
        SCOPED_TRACE(std::string(row.name));
        auto parsed = tessaplate_model::Preset::parse(row.text);
        ASSERT_TRUE(parsed);
        const auto audio = zorta::factory::render(parsed->values_for(PARAMS));
        const float l = zorta::factory::loudness_db(audio);
        quietest = std::min(quietest, l);
        loudest = std::max(loudest, l);
        float peak = 0.0f;
        for (const auto* ch : {&audio.left, &audio.right})
            for (float x : *ch)
                peak = std::max(peak, std::fabs(x));
        // Silence gives minus infinity and passes this upper bound; the Sound test holds the lower
        // one.
        EXPECT_LT(20.0f * std::log10(peak), zorta::factory::PEAK_LIMIT_DB);
    }
    // Together the two checks bound each preset: half a spread of 3 dB plus 1 dB for the midpoint
    // keeps it within 2.5 dB of the target.
    EXPECT_LE(loudest - quietest, 3.0f);
    EXPECT_NEAR(0.5f * (loudest + quietest), zorta::factory::LOUDNESS_TARGET_DB, 1.0f);
}

TEST(FactoryPresets, Sound) {
    for (const tessaplate::FactoryPreset& row : FACTORY_PRESETS) {
        SCOPED_TRACE(std::string(row.name));
        auto parsed = tessaplate_model::Preset::parse(row.text);
        ASSERT_TRUE(parsed);
        const auto audio = zorta::factory::render(parsed->values_for(PARAMS), zorta::factory::SHORT_PHRASE);
        // The review gets the same phrase as the render, so that it judges the audio against the
        // notes that were played.
        const auto r = zorta::factory::review(audio, zorta::factory::SHORT_PHRASE);
        EXPECT_TRUE(r.finite);
        EXPECT_LE(r.peak, 1.0f);
        // Full scale is 1, so this floor is -60 dB: a preset that is almost silent fails.
        EXPECT_GT(r.peak, 1e-3f);
        EXPECT_LT(r.clipped, 0.01f);
        EXPECT_LT(r.dc, 0.05f);
    }
}

namespace {

// Reads the characters as base-32 digits, the first being the most significant: alphabet positions
// 0, 0, 0, 1, 2 give 1 * 32 + 2 = 34. The characters must be in the alphabet, since an unknown one
// is not reported but takes the index past its end.
zorta::Seed seed_named(std::string_view five) {
    const auto& alphabet = tessaplate::random::SEED_ALPHABET;
    std::uint32_t v = 0;
    for (char c : five)
        v = (v << 5) |
            static_cast<std::uint32_t>(std::find(alphabet.begin(), alphabet.end(), c) - alphabet.begin());
    return zorta::Seed{v};
}

}  // namespace

// A lead whose LFO throws the pitch past what Standard quality can render goes silent for
// part of every LFO cycle on its highest keys: the keyboard review finds it, and High
// quality (which its aliasing asks for) plays those keys through.
TEST(FactoryReview, KeyboardFindsHighKeysThatDropOut) {
    zorta::FactorySound sound = zorta::factory_sound(seed_named("2S4XD"));
    // Pins the seed to the sound this test was written for. If the generator changes, the test
    // stops here, because the faults expected below belong to this sound only.
    ASSERT_EQ(sound.name, "Azure Gnocchi");
    zorta::apply_levelling(sound, {-6.0f, false});
    const auto standard = zorta::factory::review_keyboard(sound.values);
    EXPECT_EQ(standard.fault, zorta::factory::KeyFault::Gap);
    EXPECT_GE(standard.key, 100);
    // Only the flag differs from the first levelling, so the changed verdict comes from the
    // quality setting.
    zorta::apply_levelling(sound, {-6.0f, true});
    EXPECT_EQ(zorta::factory::review_keyboard(sound.values).fault, zorta::factory::KeyFault::None);
}
