/*
 * Exercises a line-based preset text from both ends: parsing it with exact error wording, printing
 * a Preset back, turning its id and value pairs into one value per table row, and judging whether
 * a preset's product and version suit an application. Parsing takes no parameter table and keeps
 * the ids as found; printing, values_for and capture are given TABLE, and only there do ids gain a
 * name, a range and a default.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "tessaplate-model/app_version.hpp"
#include "tessaplate-model/float_text.hpp"
#include "tessaplate-model/preset.hpp"

using namespace tessaplate_model;

namespace {

constexpr std::array<std::string_view, 4> NUM_LABELS{"1", "2", "3", "4"};

// Ids deliberately differ from positions: the format keys on ids only.
const std::array<ParamSpec, 3> TABLE{{
    {SpecKind::stepped(NUM_LABELS), Curve::linear(), "Op 1 Num", "", std::nullopt, 0, 3, 0, 10},
    {SpecKind::continuous(), Curve::linear(), "Op 1 Fixed Hz", "Hz", std::nullopt, 1, 9772, 440, 2, true, 1},
    {SpecKind::toggle(), Curve::linear(), "Op 1 Sync", "", std::nullopt, 0, 1, 1, 7},
}};

// Equality on floats can't tell -0 from 0 and fails for NaN even against itself, so exactness is
// checked on the bit pattern.
std::uint32_t bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

TEST(PresetParse, RefusesBadLinesWithTheirNumberAndTheFirstProblemOnly) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers count from 1 and include blank lines. The two large numbers guard against
    // wrapping: 4294967297 is 2^32 + 1 and would turn into format 1 in 32 bits, and p4294967296
    // would turn into id 0. Keys are case-sensitive, so P5 and Name are unknown.
    const Case cases[] = {
        {"foo", "line 1: expected `key = value`, found \"foo\""},
        {"name = A\n\n  foo bar  # x\n", "line 3: expected `key = value`, found \"foo bar\""},
        {"name = A\nformat = 2", "line 2: preset format \"2\" is not supported (this build reads format 1)"},
        {"format = one\nname = A",
         "line 1: preset format \"one\" is not supported (this build reads format 1)"},
        {"format =\nname = A", "line 1: preset format \"\" is not supported (this build reads format 1)"},
        {"format = 4294967297",
         "line 1: preset format \"4294967297\" is not supported (this build reads format 1)"},
        {"name = A\r\nx\r\np5 = abc\r\n", "line 2: expected `key = value`, found \"x\""},
        {"name = A\np5 = abc", "line 2: \"abc\" is not a number"},
        {"name = A\np5 =", "line 2: \"\" is not a number"},
        {"name = A\np5 = # x", "line 2: \"\" is not a number"},
        {"name = A\np5 = 0x10", "line 2: \"0x10\" is not a number"},
        {"name = A\np5 = nan(1)", "line 2: \"nan(1)\" is not a number"},
        {"name = A\np5 = 1 2", "line 2: \"1 2\" is not a number"},
        {"name = A\np5 = 1e", "line 2: \"1e\" is not a number"},
        {"P5 = 1", "line 1: unknown key \"P5\" (expected `format`, `product`, `version`, `name`, `category`, "
                   "`author`, `comment` or `p<id>`)"},
        {"p-5 = 1", "line 1: unknown key \"p-5\" (expected `format`, `product`, `version`, `name`, "
                    "`category`, `author`, `comment` or `p<id>`)"},
        {"p = 1", "line 1: unknown key \"p\" (expected `format`, `product`, `version`, `name`, `category`, "
                  "`author`, `comment` or `p<id>`)"},
        {"p+ = 1", "line 1: unknown key \"p+\" (expected `format`, `product`, `version`, `name`, `category`, "
                   "`author`, `comment` or `p<id>`)"},
        {"p5x = 1", "line 1: unknown key \"p5x\" (expected `format`, `product`, `version`, `name`, "
                    "`category`, `author`, `comment` or `p<id>`)"},
        {"p4294967296 = 1", "line 1: unknown key \"p4294967296\" (expected `format`, `product`, `version`, "
                            "`name`, `category`, `author`, `comment` or `p<id>`)"},
        {"Name = X", "line 1: unknown key \"Name\" (expected `format`, `product`, `version`, `name`, "
                     "`category`, `author`, `comment` or `p<id>`)"},
        {"= 3", "line 1: unknown key \"\" (expected `format`, `product`, `version`, `name`, `category`, "
                "`author`, `comment` or `p<id>`)"},
        {"p5 = 0.5", "no `name = ...` line"},
        {"", "no `name = ...` line"},
        {"# tessaplate preset\nformat = 1\n", "no `name = ...` line"},
        // A byte-order mark that is not at the very start is an ordinary character.
        {"name = A\n\xEF\xBB\xBFp1 = 2",
         "line 2: unknown key \"\xEF\xBB\xBFp1\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
    };
    for (const Case& c : cases) {
        const auto result = Preset::parse(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

TEST(PresetParse, ReadsTheAcceptedForms) {
    const auto only_name = Preset::parse("name = X");
    ASSERT_TRUE(only_name.ok());
    EXPECT_EQ(only_name->name, "X");
    EXPECT_TRUE(only_name->values.empty());
    // Fields that did not occur stay unset, which differs from the empty comment below, whose line
    // is present without a value.
    EXPECT_FALSE(only_name->product || only_name->version || only_name->category || only_name->author ||
                 only_name->comment);

    // Repeated text fields keep the last line, so the empty name gives way to "A # B" and author x
    // to y, while parameter lines pile up in order with their duplicates. A # starts a comment
    // after a number but belongs to the text in a name or category. An id may carry a plus sign,
    // so p+5 is id 5.
    const auto p = Preset::parse("name =\n"
                                 "name = A # B\n"
                                 "  # foo\n"
                                 "format = +1\n"
                                 "p5 = 0.5 # comment\n"
                                 "p+5 = 1e3\n"
                                 "p0 = -inf\n"
                                 "p1 = Infinity\n"
                                 "p2 = NAN\n"
                                 "p3 = .5\n"
                                 "p4 = -5.\n"
                                 "p6 = 1e50\n"
                                 "p7 = -1e-50\n"
                                 "comment =\n"
                                 "category = Bass #2\n"
                                 "author = x\n"
                                 "author = y\n");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->name, "A # B");
    EXPECT_EQ(p->category, "Bass #2");
    EXPECT_EQ(p->author, "y");
    ASSERT_TRUE(p->comment.has_value());  // present and empty
    EXPECT_EQ(*p->comment, "");
    ASSERT_EQ(p->values.size(), 9u);
    EXPECT_EQ(p->values[0], (std::pair<std::uint32_t, float>{5, 0.5f}));
    EXPECT_EQ(p->values[1], (std::pair<std::uint32_t, float>{5, 1000.0f}));
    EXPECT_EQ(p->values[2].second, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(p->values[3].second, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(p->values[4].second));
    EXPECT_EQ(p->values[5].second, 0.5f);
    EXPECT_EQ(p->values[6].second, -5.0f);
    // 1e50 is beyond the largest float, about 3.4e38, and reads as infinity instead of being
    // refused.
    EXPECT_EQ(p->values[7].second, std::numeric_limits<float>::infinity());
    // -1e-50 is below the smallest denormal and becomes zero with its sign kept, which only the
    // bit comparison can show.
    EXPECT_EQ(bits(p->values[8].second), bits(-0.0f));
}

TEST(PresetParse, LineEndsAndByteOrderMark) {
    const std::string lf = "# tessaplate preset\nformat = 1\nname = Pad\np2 = 220\n";
    const std::string crlf = "# tessaplate preset\r\nformat = 1\r\nname = Pad\r\np2 = 220\r\n";
    const auto a = Preset::parse(lf);
    const auto b = Preset::parse(crlf);
    const auto c = Preset::parse("\xEF\xBB\xBF" + crlf);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    for (const auto* p : {&b, &c}) {
        EXPECT_EQ((*p)->name, a->name);
        EXPECT_EQ((*p)->values, a->values);
    }
    // A lone CR stays inside its line (and here ends up inside the trimmed name).
    const auto lone = Preset::parse("name = A\rB\n");
    ASSERT_TRUE(lone.ok());
    EXPECT_EQ(lone->name, "A\rB");
    // The error for a broken CRLF file names the right line.
    EXPECT_EQ(Preset::parse("name = A\r\n\r\np1 = z\r\n").error(), "line 3: \"z\" is not a number");
}

// Text fields are folded to one line before printing, with each run of white space turned into one
// space and the ends trimmed, because a line break inside a value would begin a new line for the
// parser. Parameter lines follow the order of values, not of the table.
TEST(PresetText, WritesTheLayoutWithFoldedFieldsAndValueComments) {
    Preset p;
    p.name = "  Warm\r\n Pad ";
    p.product = "zor-ta";
    p.version = "   ";  // folds to nothing: no line
    p.category = "Pad";
    p.comment = "two\nlines";
    // Id 99 is not in the table, so its line gets no comment. Value 2 of id 10 shows label "3", as
    // labels count from 0, and the continuous row adds its name alone.
    p.values = {{10, 2.0f}, {2, 440.0f}, {7, 1.0f}, {99, 0.25f}, {2, -0.0f}};
    EXPECT_EQ(p.to_text(TABLE), "# tessaplate preset\n"
                                "format = 1\n"
                                "product = zor-ta\n"
                                "name = Warm Pad\n"
                                "category = Pad\n"
                                "comment = two lines\n"
                                "p10 = 2  # Op 1 Num: 3\n"
                                "p2 = 440  # Op 1 Fixed Hz\n"
                                "p7 = 1  # Op 1 Sync: On\n"
                                "p99 = 0.25\n"
                                "p2 = -0  # Op 1 Fixed Hz\n");

    // Unlike the version above, a name that folds to nothing keeps its line, as the parser refuses
    // a text without one.
    Preset blank;
    blank.name = "   ";
    EXPECT_EQ(blank.to_text(TABLE), "# tessaplate preset\nformat = 1\nname = \n");
}

// Printing must use enough digits for each float to come back with the same bits, from the
// smallest denormal to the largest value.
TEST(PresetText, PrintThenParseIsBitExact) {
    std::vector<float> samples = {
        0.0f,
        -0.0f,
        0.5f,
        440.0f,
        1e-7f,
        -1.0f / 3.0f,
        123456.789f,
        16777217.0f,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
    };
    // The fixed seed gives the same samples on each run. Using the draws as bit patterns spreads
    // them over the whole range of exponents.
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        // The text has one spelling of NaN, so the sign and payload of a random NaN could not come
        // back.
        if (!std::isnan(f))
            samples.push_back(f);
    }
    Preset p;
    p.name = "Bass #2";
    p.author = " me ";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Ids repeat from 0 to 11, so ids 2, 7 and 10 fall on table rows and the others do not.
        p.values.emplace_back(static_cast<std::uint32_t>(i % 12), samples[i]);
        if (std::isfinite(samples[i])) {
            ASSERT_EQ(format_float(samples[i]).find_first_not_of("-0123456789."), std::string::npos);
        }
    }
    const std::string text = p.to_text(TABLE);
    const auto back = Preset::parse(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->name, "Bass #2");
    EXPECT_EQ(back->author, "me");
    ASSERT_EQ(back->values.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(back->values[i].first, p.values[i].first);
        if (std::isnan(samples[i])) {
            EXPECT_EQ(bits(back->values[i].second), bits(std::numeric_limits<float>::quiet_NaN()));
        } else {
            ASSERT_EQ(bits(back->values[i].second), bits(samples[i])) << format_float(samples[i]);
        }
    }
}

TEST(PresetText, FloatSpellings) {
    const std::pair<float, const char*> cases[] = {
        {440.0f, "440"},
        {0.5f, "0.5"},
        {-0.0f, "-0"},
        {1e-7f, "0.0000001"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format_float(value), text);
    // parse_float wants the whole string to be a number and trims nothing itself, so " 1" fails
    // here although a preset line may have spaces around its value.
    for (const char* bad : {"", "+", "-", ".", "e5", "1e+", " 1", "1 ", "inff", "nan(1)", "0x1p3", "1,5"}) {
        EXPECT_FALSE(parse_float(bad).has_value()) << bad;
    }
}

// The first pair of an id decides even when it is out of range: 20000 is limited to 9772 and the
// later 100 is ignored. 1.6 goes to the nearest step, 2, NaN gives the default 1, and the unknown
// id 12345 is dropped. The result is in table order, ids 10, 2 and 7.
TEST(PresetValues, FirstPairWinsLimitedToRangeAndDamagedValuesTakeTheDefault) {
    Preset p;
    p.values = {
        {2, 20000.0f}, {2, 100.0f}, {10, 1.6f}, {7, std::numeric_limits<float>::quiet_NaN()}, {12345, 1.0f}};
    EXPECT_EQ(p.values_for(TABLE), (std::vector<float>{2.0f, 9772.0f, 1.0f}));

    Preset infinite;
    infinite.values = {{10, -std::numeric_limits<float>::infinity()},
                       {2, std::numeric_limits<float>::infinity()}};
    // Infinity counts as damaged instead of being limited: id 2 gives its default 440, not its
    // maximum 9772. For id 10 the default and the minimum are both 0.
    EXPECT_EQ(infinite.values_for(TABLE), (std::vector<float>{0.0f, 440.0f, 1.0f}));

    // A text holding only a name gives every default.
    EXPECT_EQ(Preset::parse("name = X")->values_for(TABLE), (std::vector<float>{0.0f, 440.0f, 1.0f}));
}

// Values are matched to rows by position and stored under the row's id. With two values for three
// rows the pairing ends early, and id 7 gets no pair.
TEST(PresetValues, CapturePairsIdsWithValuesInTableOrder) {
    const std::array<float, 2> values{3.0f, 220.0f};
    const Preset p = Preset::capture("Lead", TABLE, values);
    EXPECT_EQ(p.name, "Lead");
    EXPECT_EQ(p.values, (std::vector<std::pair<std::uint32_t, float>>{{10, 3.0f}, {2, 220.0f}}));
    EXPECT_FALSE(p.product || p.version || p.category || p.author || p.comment);
}

// The product is compared first, without regard to case or surrounding spaces, so a foreign preset
// is named as such whatever its version. After that major and minor must agree while the patch may
// differ either way: 0.1.7 accepts 0.1.0 and 0.1.123.
TEST(AppVersionCheck, AcceptsSameMajorMinorAndNamesTheProblemOtherwise) {
    const AppVersion app{"zor-ta", "0.1.7"};
    struct Case {
        // An absent field passes its check, but a version that is present and empty is refused as
        // malformed.
        std::optional<std::string> product, version;
        const char* error;  // nullptr: accepted
    };
    // A pre-release or build suffix doesn't count. The patch must still be a number that fits; the
    // long run of nines is above the 64-bit maximum.
    const Case cases[] = {
        {"ZOR-TA", std::nullopt, nullptr},
        {" zor-ta ", "0.1.0", nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {std::nullopt, "0.1.9-rc1", nullptr},
        {std::nullopt, " 0.1.123+build.7 ", nullptr},
        {"Other", "0.2.0", "it is a Other preset, not zor-ta"},
        {"zor-tax", std::nullopt, "it is a zor-tax preset, not zor-ta"},
        {std::nullopt, "0.1", "its version \u201c0.1\u201d isn't major.minor.patch"},
        {std::nullopt, "0.1.x", "its version \u201c0.1.x\u201d isn't major.minor.patch"},
        {std::nullopt, "", "its version \u201c\u201d isn't major.minor.patch"},
        {std::nullopt, "0.1.99999999999999999999",
         "its version \u201c0.1.99999999999999999999\u201d isn't major.minor.patch"},
        {std::nullopt, "0.2.0", "it was made by zor-ta 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {std::nullopt, "1.1.7", "it was made by zor-ta 1.1.7; this is 0.1.7, which reads 0.1.x"},
    };
    for (const Case& c : cases) {
        const Status s = app.accepts(c.product, c.version);
        if (c.error == nullptr) {
            EXPECT_TRUE(s.ok()) << s.error();
        } else {
            EXPECT_EQ(s.error(), c.error);
        }
    }
    EXPECT_EQ(major_minor("1.2.3-beta+7"), (std::pair<std::uint64_t, std::uint64_t>{1, 2}));
    EXPECT_FALSE(major_minor("1..3").has_value());
}
