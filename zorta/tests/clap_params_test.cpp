// zor-ta's 335 parameters through the built plug-in's "clap.params".

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "clap_plugin.hpp"

namespace {

using namespace zorta_clap_test;
namespace abi = tessaplate_clap::abi;

// These tests query the parameter extension on an instance that is created but not activated: none
// of them calls start(), so names, texts and values must all be available before activation.
class ClapParams : public PluginTest {
  protected:
    // The base set-up has to run first, because it creates the plugin instance that ext() asks for
    // the extension.
    void SetUp() override {
        PluginTest::SetUp();
        params = ext<abi::clap_plugin_params_t>("clap.params");
        ASSERT_NE(params, nullptr);
    }
    // A failed call is recorded with EXPECT_TRUE, since the ASSERT macros need a void function;
    // the caller then gets the zeroed record.
    abi::clap_param_info_t info(std::uint32_t index) {
        abi::clap_param_info_t i{};
        EXPECT_TRUE(params->get_info(plugin, index, &i)) << index;
        return i;
    }
    // The capacity is only what the plug-in is told; buf stays 256 bytes, so never pass more. The
    // marker "<false>" keeps a refusal apart from an empty text, which is a valid answer when
    // nothing fits.
    std::string text(abi::clap_id id, double value, std::uint32_t capacity = 256) {
        char buf[256];
        if (!params->value_to_text(plugin, id, value, buf, capacity))
            return "<false>";
        return buf;
    }
    const abi::clap_plugin_params_t* params = nullptr;
};

TEST_F(ClapParams, CountAndSpreadOfRecords) {
    EXPECT_EQ(params->count(plugin), 335u);
    struct Case {
        std::uint32_t index;
        const char* name;
        // Compared as a whole: 0x10021 is enum, automatable and stepped, while 0x10005 has hidden
        // in place of automatable.
        std::uint32_t flags;
        double min, max, def;
    };
    const Case cases[] = {
        {0, "Op 1 Num", 0x10021, 0, 31, 0},     {2, "Op 1 Fixed Hz", 0x20, 1, 9772, 440},
        {27, "Op 2 Level", 0x10021, 0, 99, 17}, {132, "Algorithm", 0x10021, 0, 31, 4},
        {209, "Mtx 1 On", 0x10005, 0, 1, 1},    {331, "Quality", 0x10021, 0, 1, 0},
        {334, "Delay Colour", 0x20, -1, 1, 0},
    };
    for (const auto& c : cases) {
        const auto i = info(c.index);
        EXPECT_EQ(i.id, c.index);
        EXPECT_STREQ(i.name, c.name);
        EXPECT_EQ(i.flags, c.flags) << c.name;
        EXPECT_EQ(i.min_value, c.min) << c.name;
        EXPECT_EQ(i.max_value, c.max) << c.name;
        EXPECT_EQ(i.default_value, c.def) << c.name;
        EXPECT_STREQ(i.module, "");
        EXPECT_EQ(i.cookie, nullptr);
    }
    abi::clap_param_info_t i{};
    // Indices run from 0 to 334, so 335 is the first one past the end.
    EXPECT_FALSE(params->get_info(plugin, 335, &i));
    // Records 209 to 330 are hidden from automation; all others are automatable.
    for (std::uint32_t k = 0; k < 335; ++k) {
        const bool hidden = k >= 209 && k <= 330;
        // The mask keeps the hidden bit (0x4) and the automatable bit (0x20), so a record with
        // both or neither fails.
        EXPECT_EQ((info(k).flags & 0x24u), hidden ? 0x4u : 0x20u) << k;
    }
}

TEST_F(ClapParams, ValueTexts) {
    struct Case {
        abi::clap_id id;
        double value;
        const char* text;
    };
    // Stepped values are 0-based while their labels need not be: value 0 of parameter 4 reads
    // "-100 ct". Parameter 0 ends at 31, so 40 is limited to 31 and shown as "32".
    const Case cases[] = {
        {2, 440.0, "440.0 Hz"}, {180, 2.4, "2.400 s"}, {4, 0.0, "-100 ct"}, {138, 1.0, "On"},
        {331, 1.0, "High"},     {210, 0.0, "—"},       {0, 40.0, "32"},     {200, 180.0, "180 °"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.id, c.value), c.text) << c.id;
    // The capacity includes the terminating null, so 4 bytes leave room for three characters.
    EXPECT_EQ(text(2, 440.0, 4), "440");
    EXPECT_EQ(text(200, 180.0, 6), "180 ");  // "°" is 2 bytes: never half of it
    // The dash takes 3 bytes in UTF-8 and only 2 are free beside the null; the call still
    // succeeds, with an empty text.
    EXPECT_EQ(text(210, 0.0, 3), "");
    char untouched = 'x';
    // With no room even for the null, the call must fail and leave the buffer alone.
    EXPECT_FALSE(params->value_to_text(plugin, 2, 440.0, &untouched, 0));
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(text(335, 1.0), "<false>");
    EXPECT_EQ(text(abi::CLAP_INVALID_ID, 1.0), "<false>");
}

TEST_F(ClapParams, TextParsing) {
    struct Case {
        abi::clap_id id;
        const char* text;
        bool ok;
        double value;
    };
    // Numbers beyond the range are limited to it, as "100000" becomes 9772, but "nan" and "-inf"
    // are refused. The bytes C3 28 are invalid UTF-8. For parameter 3 the label is the value minus
    // 100, so "+5" gives 105 and "150" stops at label 100, value 200.
    const Case cases[] = {
        {331, " high ", true, 1.0},
        {331, "STANDARD", true, 0.0},
        {2, "12 Hz", true, 12.0},
        {2, "100000", true, 9772.0},
        {0, "5", true, 4.0},
        {138, "on", true, 1.0},
        {2, "\xC3\x28", false, 0},
        {2, "abc", false, 0},
        {2, "nan", false, 0},
        {2, "-inf", false, 0},
        {335, "1", false, 0},
        {abi::CLAP_INVALID_ID, "1", false, 0},
        // Numbered steps read the number their label shows, limited to the labels' range.
        {3, "+5", true, 105.0},
        {3, "150", true, 200.0},
        {3, "-250", true, 0.0},
        {4, "5", true, 105.0},
        {4, "-7 ct", true, 93.0},
        {0, "99", true, 31.0},
        {0, "0", true, 0.0},
    };
    for (const auto& c : cases) {
        double v = -7;
        EXPECT_EQ(params->text_to_value(plugin, c.id, c.text, &v), c.ok) << c.text;
        // The value of a refused row is a filler and is not compared.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    // Id 2 accepts "1", so the null pointer is the sole reason for each refusal.
    EXPECT_FALSE(params->text_to_value(plugin, 2, nullptr, &v));
    EXPECT_FALSE(params->text_to_value(plugin, 2, "1", nullptr));
}

// Every parameter's text reads back as its value: exactly for stepped and toggle records, to the
// precision of the shown decimals for continuous ones.
TEST_F(ClapParams, FormatParseRoundTripForEveryParameter) {
    for (std::uint32_t k = 0; k < 335; ++k) {
        const auto i = info(k);
        const bool stepped = (i.flags & abi::CLAP_PARAM_IS_STEPPED) != 0;
        // Stepped records are tried at every step, continuous ones at nine evenly spaced points
        // including both ends. The count is also the divisor below, so a stepped record needs a
        // maximum above its minimum.
        const int steps = stepped ? static_cast<int>(i.max_value - i.min_value) : 8;
        for (int s = 0; s <= steps; ++s) {
            const double value = i.min_value + (i.max_value - i.min_value) * s / steps;
            const std::string t = text(i.id, value);
            ASSERT_NE(t, "<false>") << k;
            double back = -12345;
            ASSERT_TRUE(params->text_to_value(plugin, i.id, t.c_str(), &back)) << k << " " << t;
            if (stepped) {
                EXPECT_EQ(back, value) << i.name << " " << t;
            } else {
                // Texts show a fixed number of decimals; allow for the rounding of the shown number.
                int decimals = 0;
                // "2.400 s" counts three decimals and allows about 0.0005; a text without a point
                // counts none and allows about 0.5.
                const auto point = t.find('.');
                if (point != std::string::npos) {
                    // The cast matters because isdigit is undefined for negative char values,
                    // which the bytes of "°" can be.
                    while (point + 1 + decimals < t.size() &&
                           std::isdigit(static_cast<unsigned char>(t[point + 1 + decimals])))
                        ++decimals;
                }
                // Half a unit of the last shown decimal is the most that rounding can lose. The
                // factor lets exact halves pass, and the last term allows for error that grows
                // with the value, about 0.01 at 9772.
                EXPECT_NEAR(back, value,
                            0.5 * std::pow(10.0, -decimals) * (1 + 1e-6) + std::fabs(value) * 1e-6)
                    << i.name << " " << t;
            }
        }
    }
}

// The expected numbers match the default_value fields checked for records 2 and 27 above.
TEST_F(ClapParams, ValuesBeforeAnyProcessingAreTheDefaults) {
    double v = -1;
    ASSERT_TRUE(params->get_value(plugin, 2, &v));
    EXPECT_EQ(v, 440.0);
    ASSERT_TRUE(params->get_value(plugin, 27, &v));
    EXPECT_EQ(v, 17.0);
    EXPECT_FALSE(params->get_value(plugin, 335, &v));
    EXPECT_FALSE(params->get_value(plugin, abi::CLAP_INVALID_ID, &v));
    EXPECT_FALSE(params->get_value(plugin, 2, nullptr));
}

}  // namespace
