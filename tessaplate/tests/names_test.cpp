/*
 * Runs names through the preset and folder validators and compares either the trimmed result or
 * the exact message. Path checks build on both validators, with the folder looked at before the
 * preset name. The last test fixes the order of sorted names and which file endings count as
 * imports.
 */
#include <gtest/gtest.h>

#include "tessaplate/names.hpp"

using namespace tessaplate;

TEST(Names, PresetAndFolderRulesWithTheirMessages) {
    // One input with the outcome of both validators; the flag beside each text says whether that
    // text is the accepted name or the error message.
    struct Case {
        const char* input;
        const char* preset;  // trimmed name, or the message
        bool preset_ok;
        const char* folder;
        bool folder_ok;
    };
    // Trimming comes first, so a lone no-break space counts as empty and " .Pad" is quoted without
    // its space. A dot is refused only in front, and control characters get the same message as a
    // slash. The root's name is barred for folders alone, in any case, but only as the whole name.
    // The \x7F literals are split because a hex escape would take the following B as another
    // digit.
    const Case cases[] = {
        {"  Pad  ", "Pad", true, "Pad", true},
        {"", "a preset needs a name", false, "a folder needs a name", false},
        {" \t\u00A0 ", "a preset needs a name", false, "a folder needs a name", false},
        {" .Pad", "\".Pad\" can't be a preset name (no / \\ : or leading dot)", false,
         "\".Pad\" can't be a folder name (no / \\ : or leading dot)", false},
        {"..", "\"..\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"..\" can't be a folder name (no / \\ : or leading dot)", false},
        {"A/B", "\"A/B\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"A/B\" can't be a folder name (no / \\ : or leading dot)", false},
        {"A:B", "\"A:B\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"A:B\" can't be a folder name (no / \\ : or leading dot)", false},
        {"A\\B", "\"A\\B\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"A\\B\" can't be a folder name (no / \\ : or leading dot)", false},
        {"A\tB", "\"A\tB\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"A\tB\" can't be a folder name (no / \\ : or leading dot)", false},
        {"A\x7F"
         "B",
         "\"A\x7F"
         "B\" can't be a preset name (no / \\ : or leading dot)",
         false,
         "\"A\x7F"
         "B\" can't be a folder name (no / \\ : or leading dot)",
         false},
        {"A\u0085B", "\"A\u0085B\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"A\u0085B\" can't be a folder name (no / \\ : or leading dot)", false},
        {"Pad.", "Pad.", true, "Pad.", true},
        {"P.a.d", "P.a.d", true, "P.a.d", true},
        {"\u00C4 pad", "\u00C4 pad", true, "\u00C4 pad", true},
        {"Uncategorised", "Uncategorised", true, "\"Uncategorised\" is the root's name; choose another",
         false},
        {" UNCATEGORISED ", "UNCATEGORISED", true, "\"UNCATEGORISED\" is the root's name; choose another",
         false},
        {"Uncategorized", "Uncategorized", true, "Uncategorized", true},
        {"Uncategorised 2", "Uncategorised 2", true, "Uncategorised 2", true},
        // The folder message replaces every "preset", the quoted text included.
        {"preset:1", "\"preset:1\" can't be a preset name (no / \\ : or leading dot)", false,
         "\"folder:1\" can't be a folder name (no / \\ : or leading dot)", false},
    };
    for (const Case& c : cases) {
        const auto p = valid_name(c.input);
        EXPECT_EQ(p.ok(), c.preset_ok) << c.input;
        // An accepted name and an error are both strings, so one comparison serves both outcomes.
        EXPECT_EQ(p.ok() ? *p : p.error(), c.preset);
        const auto f = valid_folder_name(c.input);
        EXPECT_EQ(f.ok(), c.folder_ok) << c.input;
        EXPECT_EQ(f.ok() ? *f : f.error(), c.folder);
    }
}

TEST(Names, PathsDisplayAndCheckFolderFirst) {
    EXPECT_EQ(PresetPath(std::nullopt, "Pad").display(), "Pad");
    EXPECT_EQ(PresetPath("Keys", "Pad").display(), "Keys/Pad");

    // Both parts are bad here, and the message is the folder's, which shows that the folder is
    // checked first.
    EXPECT_EQ(valid_path(PresetPath("A:B", ".x")).error(),
              "\"A:B\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(valid_path(PresetPath("Keys", "")).error(), "a preset needs a name");
    const auto ok = valid_path(PresetPath(" Keys", " Pad "));
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, PresetPath("Keys", "Pad"));
    // A path without a folder stays without one; it does not turn into an empty folder name, which
    // would be refused.
    EXPECT_EQ(*valid_path(PresetPath(std::nullopt, "Pad")), PresetPath(std::nullopt, "Pad"));
}

TEST(Names, SortOrderAndImportFiles) {
    std::vector<std::string> names{"b", "B", "a", "A", "\u00E4", "ab", "Ab"};
    sort_names(names);
    // Letters compare without case first, and capitals win a tie, so "A", "a" come before "Ab".
    // The input has "b" before "B", so a stable sort that only ignored case would fail. The
    // non-ASCII name comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "Ab", "ab", "B", "b", "\u00E4"}));

    // The ending matches in any case, and nothing needs to stand before the dot.
    for (const char* yes : {"x.presetbank", "X.PRESET", "Mine.PresetBank", ".preset"}) {
        EXPECT_TRUE(is_import_file(yes)) << yes;
    }
    // The dot is required, and the ending must close the name: "preset" lacks the dot and
    // "Pad.preset.txt" goes on after it.
    for (const char* no : {"x.bank", "preset", "Pad.preset.txt", "Pad.presets", ""}) {
        EXPECT_FALSE(is_import_file(no)) << no;
    }
}
