#include <gtest/gtest.h>

#include "tessaplate-model/unicode.hpp"

using namespace tessaplate_model::unicode;

TEST(Unicode, TrimRemovesWhiteSpaceOnlyAndKeepsBrokenBytes) {
    EXPECT_EQ(trim("  Pad\t\r\n"), "Pad");
    EXPECT_EQ(trim("\u00A0\u0085Pad\u3000\u2009"), "Pad");
    EXPECT_EQ(trim("\uFEFFPad"), "\uFEFFPad");  // a byte-order mark is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(" \xC3 "), "\xC3");
    EXPECT_EQ(trim_end("a \xE3\x80"), "a \xE3\x80");  // a truncated U+3000 is not white space
    EXPECT_EQ(trim_start(" a "), "a ");
}

TEST(Unicode, LowerCaseIsFullAndByteLengthsMayChange) {
    EXPECT_EQ(to_lower("ABC \u00C4\u00D6 \u0391"), "abc \u00E4\u00F6 \u03B1");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
    EXPECT_EQ(to_lower("\u023A"), "\u2C65");  // 2 bytes become 3
    EXPECT_EQ(to_lower("A\xFF"
                       "B"),
              "a\xFF"
              "b");
    // Capital sigma takes its final form at the end of a word, so "ΟΔΟΣ" and "οδος" match.
    const std::pair<const char*, const char*> sigmas[] = {
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"\u039F\u03A3 \u03A3\u0391 \u03A3", "\u03BF\u03C2 \u03C3\u03B1 \u03C3"},
        {"\u0391\u03A3.", "\u03B1\u03C2."},              // a full stop is skipped, nothing cased follows
        {"\u0391\u03A3.\u0392", "\u03B1\u03C3.\u03B2"},  // skipped, then a letter: not final
        {"\u0391\u0301\u03A3\u0301", "\u03B1\u0301\u03C2\u0301"},  // combining marks on both sides
    };
    for (const auto& [upper, lower] : sigmas)
        EXPECT_EQ(to_lower(upper), lower) << upper;
}

TEST(Unicode, Utf8ChecksAndReplacement) {
    struct Case {
        const char* bytes;
        bool valid;
        const char* repaired;
    };
    const Case cases[] = {
        {"Pad \u00E4\u20AC\U0001F3B9", true, "Pad \u00E4\u20AC\U0001F3B9"},
        {"a\xFF"
         "b",
         false,
         "a\uFFFD"
         "b"},
        {"\xC0\xAF", false, "\uFFFD"},          // overlong '/'
        {"\xED\xA0\x80", false, "\uFFFD"},      // surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD"},  // past U+10FFFF
        {"x\xE2\x82", false, "x\uFFFD"},        // truncated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
    }
    EXPECT_EQ(strip_bom("\xEF\xBB\xBFname"), "name");
    EXPECT_EQ(strip_bom("name"), "name");
}
