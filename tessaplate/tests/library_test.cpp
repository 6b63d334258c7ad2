/*
 * Checks the text format that carries a whole preset collection, and its passage between stores.
 * Export turns a store into text, parsing turns text into presets and folders without touching a
 * store, and import puts those into a store, renaming or skipping where it must. The round-trip
 * tests run these steps in that order and compare the ends. Most use a MemoryStore; the last uses
 * a store that lists names and texts the export has to refuse. Expected messages are compared word
 * for word, so a change of wording in the library code fails here.
 */
#include <gtest/gtest.h>

#include "tessaplate/library.hpp"

using namespace tessaplate;

namespace {

// No folder at all means the root, which differs from a folder whose name is the empty string.
PresetPath root(const char* name) {
    return PresetPath(std::nullopt, name);
}
PresetPath in(const char* folder, const char* name) {
    return PresetPath(folder, name);
}

// The application doing the export or import: its name and version go into the exported header,
// and import compares presets against them. Passing `std::nullopt` instead leaves out both.
const AppVersion APP{"zor-ta", "0.1.7"};

// Lists whatever it is told, like a disk folder holding names the rules refuse.
class ListedStore final : public PresetStore {
  public:
    // Handed out by `tree()` as it stands, in this order and with no check on the names.
    std::vector<Folder> folders;
    std::map<std::string, std::string> texts;  // by display text
    std::vector<Folder> tree() const override { return folders; }
    std::optional<std::string> read(const PresetPath& p) const override {
        // Root presets are found by bare name and others as "folder/name", for example "Keys/x:y".
        const auto it = texts.find(p.display());
        // A preset that is listed but has no text comes back empty, which the export reports as
        // "can't be read".
        if (it == texts.end())
            return std::nullopt;
        return it->second;
    }
    // The changing calls report success and store nothing; the test that uses this class only
    // exports from it.
    Status write(const PresetPath&, const std::string&) override { return Status::success(); }
    Status remove(const PresetPath&) override { return Status::success(); }
    Status add_folder(const std::string&) override { return Status::success(); }
    Status rename_folder(const std::string&, const std::string&) override { return Status::success(); }
    Status remove_folder(const std::string&) override { return Status::success(); }
};

}  // namespace

TEST(Library, RecognisesTheHeader) {
    // Blank lines, a byte order mark, carriage returns and spaces around the header are allowed,
    // but the line must match whole: one extra word makes it something else.
    const std::pair<const char*, bool> cases[] = {
        {"  # tessaplate preset library  \nlibrary = 1\n", true},
        {"\n \r\n# tessaplate preset library\n", true},
        {"\xEF\xBB\xBF# tessaplate preset library\r\n", true},
        {"# tessaplate preset\nname = x\n", false},
        {"# tessaplate preset library extra\n", false},
        {"", false},
        {"\n\n", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_library(text), expected) << text;
}

TEST(Library, RefusesBadHeadersWithTheirLineNumbers) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"# tessaplate preset\nname = x\n",
         "not a preset library (its first line isn't \"# tessaplate preset library\")"},
        {"# tessaplate preset library\nfoo\n",
         "line 2: expected `library = 1` or a `[folder/name]` section, found \"foo\""},
        {"# tessaplate preset library\nfoo = 1 # c\n",
         "line 2: expected `library = 1` or a `[folder/name]` section, found \"foo = 1\""},
        {"# tessaplate preset library\r\n\r\nlibrary = 2\r\n",
         "line 3: preset library version \"2\" is not supported (this build reads version 1)"},
        {"# tessaplate preset library\nlibrary = one\n",
         "line 2: preset library version \"one\" is not supported (this build reads version 1)"},
        {"# tessaplate preset library\n\n[Pad]\nname = Pad\nlibrary = 1\n", "no `library = ...` line"},
        {"# tessaplate preset library\n", "no `library = ...` line"},
        // After an empty-folder section the lines are header lines again.
        {"# tessaplate preset library\nlibrary = 1\n[Drums/]\nname = x\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"name = x\""},
        {"# tessaplate preset library\nlibrary = 1\n[Pad]\nname = x\n[]\nname = y\n",
         "line 6: expected `library = 1` or a `[folder/name]` section, found \"name = y\""},
    };
    for (const Case& c : cases) {
        const auto result = parse_library(c.text);
        // Stops here when parsing succeeds, since there would be no error to read on the next
        // line.
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Library, ParsesSectionsBodiesAndFolders) {
    // Covers the edges of the grammar: a signed version number, spaces after a closing bracket, a
    // section name split at its first slash only, and a bracket line that is indented and
    // therefore stays body text.
    const auto lib = parse_library("# tessaplate preset library\n"
                                   "library = +1\n"
                                   "product = zor-ta\n"
                                   "version = 0.1.7 # trailing comment\n"
                                   "\n"
                                   "[Init]\n"
                                   "name = Init\n"
                                   "\n"
                                   "[Keys/Pad]  \n"
                                   "\n"
                                   "  \n"
                                   "name = Pad # kept\n"
                                   "p0 = 1\n"
                                   "\n"
                                   "\n"
                                   "[Drums/]\n"
                                   "[a/b/c]\n"
                                   "name = c\n"
                                   "[/Pad]\n"
                                   "name = p\n"
                                   " [NotASection]\n"
                                   "[]\n");
    ASSERT_TRUE(lib.ok()) << lib.error();
    EXPECT_EQ(lib->product, "zor-ta");
    // Header values lose their trailing comment, while body lines keep theirs, as "name = Pad #
    // kept" shows below.
    EXPECT_EQ(lib->version, "0.1.7");
    // Holds only folders written as a section of their own; Keys and a are known just through
    // their presets, and the bare `[]` adds nothing.
    EXPECT_EQ(lib->folders, std::vector<std::string>{"Drums"});
    // Empty lines at the start and end of a body are dropped, but a leading line of two spaces is
    // kept. "[/Pad]" gives an empty folder name, not the root; parsing accepts it and leaves the
    // refusal to import.
    const std::vector<std::pair<PresetPath, std::string>> expected{
        {root("Init"), "name = Init\n"},
        {in("Keys", "Pad"), "  \nname = Pad # kept\np0 = 1\n"},
        {in("a", "b/c"), "name = c\n"},
        {in("", "Pad"), "name = p\n [NotASection]\n"},
    };
    EXPECT_EQ(lib->presets, expected);
}

TEST(Library, ExportThenImportIntoAnEmptyStoreGivesTheSamePresets) {
    MemoryStore source;
    // The blank lines at the end are there to be lost: the export trims them, including the one
    // made of spaces.
    ASSERT_TRUE(source.write(root("Init"), "name = Init\n\n  \n").ok());
    ASSERT_TRUE(
        source.write(in("Keys", "Pad"), "# tessaplate preset\nformat = 1\nname = Pad\np2 = 440\n").ok());
    ASSERT_TRUE(source.write(in("Keys", "Bell"), "name = Bell # 2\n").ok());
    ASSERT_TRUE(source.add_folder("Drums").ok());

    const LibraryExport exported = export_library(source, APP);
    // Counts presets only; the empty Drums folder is exported but not counted.
    EXPECT_EQ(exported.count, 3u);
    EXPECT_TRUE(exported.skipped.empty());
    // Root presets come first, then the folders in the order the store lists them. A folder gets a
    // section of its own here only because it has no presets.
    EXPECT_EQ(exported.text, "# tessaplate preset library\nlibrary = 1\nproduct = zor-ta\nversion = 0.1.7\n"
                             "\n[Init]\nname = Init\n"
                             "\n[Drums/]\n"
                             "\n[Keys/Bell]\nname = Bell # 2\n"
                             "\n[Keys/Pad]\n# tessaplate preset\nformat = 1\nname = Pad\np2 = 440\n");
    // Without an application version the product and version lines are left out, and an empty
    // store still gives a header that parses.
    EXPECT_EQ(export_library(MemoryStore(), std::nullopt).text, "# tessaplate preset library\nlibrary = 1\n");

    const auto lib = parse_library(exported.text);
    ASSERT_TRUE(lib.ok()) << lib.error();
    MemoryStore target;
    const LibraryImport imported = import_library(target, *lib, APP);
    EXPECT_EQ(imported.summary(), "Imported 3 presets");
    EXPECT_EQ(target.tree(), source.tree());
    // Compared with literal text because the source still holds the trailing blank lines that the
    // export trimmed.
    EXPECT_EQ(target.read(root("Init")), "name = Init\n");
    EXPECT_EQ(target.read(in("Keys", "Pad")), source.read(in("Keys", "Pad")));
}

TEST(Library, ExportOfAnImportedExportIsTheSameText) {
    // Carriage returns at line ends (Windows line ends, and doubled ones) are line-end noise
    // the reader drops; the export leaves them out so a second round trip changes nothing.
    MemoryStore source;
    ASSERT_TRUE(source.write(root("Crlf"), "name = Crlf\r\np0 = 1\r\r\n").ok());
    ASSERT_TRUE(source.write(root("Mid"), "name = M\rid\n").ok());
    // Mixes a carriage-return line, an empty line and a line of spaces ahead of the text, since
    // what counts as a leading blank line must be the same for writer and reader.
    ASSERT_TRUE(source.write(root("Lead"), "\r\n\n  \nname = Lead\n").ok());
    const LibraryExport first = export_library(source, APP);
    EXPECT_NE(first.text.find("\n[Crlf]\nname = Crlf\np0 = 1\n"), std::string::npos) << first.text;
    EXPECT_NE(first.text.find("name = M\rid\n"), std::string::npos) << "a CR inside a line is kept";
    const auto lib = parse_library(first.text);
    ASSERT_TRUE(lib.ok()) << lib.error();
    MemoryStore target;
    import_library(target, *lib, APP);
    // The first export may tidy the text; from then on it has to stay the same, byte for byte.
    EXPECT_EQ(export_library(target, APP).text, first.text);
}

TEST(Library, ImportRenamesClashesAndMergesFoldersIgnoringCase) {
    MemoryStore store;
    // These two names force the search for a free one past its first try: "Pad" clashes with
    // "pad", "Pad 2" is taken, so the import becomes "Pad 3".
    ASSERT_TRUE(store.write(in("Drums", "pad"), "old").ok());
    ASSERT_TRUE(store.write(in("Drums", "Pad 2"), "old").ok());
    const auto lib = parse_library("# tessaplate preset library\nlibrary = 1\n"
                                   "[drums/Pad]\nname = Pad\n"
                                   "[drums/ Kick ]\nname = Kick\n"
                                   "[Keys/Lead]\nname = Lead\n"
                                   "[Keys/lead]\nname = lead\n"
                                   "[KEYS/]\n");
    ASSERT_TRUE(lib.ok());
    const LibraryImport result = import_library(store, *lib, std::nullopt);
    EXPECT_EQ(result.imported_count, 4u);
    // Counts "Pad 3" and "lead 2". Trimming " Kick " to "Kick" is not a rename, and neither is
    // merging drums into Drums.
    EXPECT_EQ(result.renamed_count, 2u);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.summary(), "Imported 4 presets (2 renamed)");
    // An existing folder keeps its spelling, so drums goes into Drums. Among new ones the explicit
    // `[KEYS/]` sets the spelling although it comes last in the text, and "lead" clashes with
    // "Lead" from the same import.
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}},
                                                 {"Drums", {"Kick", "pad", "Pad 2", "Pad 3"}},
                                                 {"KEYS", {"Lead", "lead 2"}}}));
    // Only the stored name changes; the text still says "Pad".
    EXPECT_EQ(store.read(in("Drums", "Pad 3")), "name = Pad\n");
    EXPECT_EQ(store.read(in("Drums", "pad")), "old");
}

TEST(Library, ImportSkipsWhatItCannotTakeAndSaysWhy) {
    MemoryStore store;
    // One section for each reason to skip, with a good preset last to show that earlier refusals
    // don't stop the import.
    const auto lib = parse_library("# tessaplate preset library\nlibrary = 1\n"
                                   "[Uncategorised/]\n"
                                   "[a/b/c]\nname = c\n"
                                   "[/Pad]\nname = p\n"
                                   "[Broken]\np1 = 1\n"
                                   "[Other]\nproduct = elsewhere\nname = o\n"
                                   "[Newer]\nversion = 0.2.0\nname = n\n"
                                   "[Good]\nname = g\n");
    ASSERT_TRUE(lib.ok());
    const LibraryImport checked = import_library(store, *lib, APP);
    EXPECT_EQ(checked.imported_count, 1u);
    // The folder's refusal comes before those of the presets, and each entry names what was left
    // out and why.
    EXPECT_EQ(checked.skipped,
              (std::vector<std::string>{
                  "folder \u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another",
                  "\u201ca/b/c\u201d: \"b/c\" can't be a preset name (no / \\ : or leading dot)",
                  "\u201c/Pad\u201d: a folder needs a name",
                  "\u201cBroken\u201d: no `name = ...` line",
                  "\u201cOther\u201d: it is a elsewhere preset, not zor-ta",
                  "\u201cNewer\u201d: it was made by zor-ta 0.2.0; this is 0.1.7, which reads 0.1.x",
              }));
    // The summary counts all six but quotes only the first reason.
    EXPECT_EQ(checked.summary(), "Imported 1 preset (6 skipped: folder \u201cUncategorised\u201d: "
                                 "\"Uncategorised\" is the root's name; choose another)");

    // Without an application version the foreign and newer presets are taken.
    MemoryStore other;
    const LibraryImport unchecked = import_library(other, *lib, std::nullopt);
    // Other and Newer now join Good. The remaining four break rules that don't depend on the
    // application: two folder names, a preset name and a missing name line.
    EXPECT_EQ(unchecked.imported_count, 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(unchecked.summary().rfind("Imported 3 presets (4 skipped: ", 0), 0u);

    EXPECT_EQ(LibraryImport{}.summary(), "Imported 0 presets");
    // The fields are the skipped reasons, the imported count and the renamed count, in that order.
    // A count of zero drops its part from the brackets, and the brackets go when both are zero.
    EXPECT_EQ((LibraryImport{{"\u201cPad\u201d: no `name = ...` line", "x", "y"}, 0, 0}).summary(),
              "Imported 0 presets (3 skipped: \u201cPad\u201d: no `name = ...` line)");
    EXPECT_EQ((LibraryImport{{"s"}, 12, 2}).summary(), "Imported 12 presets (2 renamed, 1 skipped: s)");
}

TEST(Library, ExportReportsNamesItCannotCarryInsteadOfDroppingThem) {
    ListedStore store;
    // "Gone" has no text below, and Keys stands ahead of Empty, out of alphabetical order, to show
    // that the export keeps the store's order.
    store.folders = {{std::nullopt, {"A:B", "Gone", "Pad", "Sneaky"}}, {"Keys", {"x:y"}}, {"Empty", {}}};
    // Written out as it is, Sneaky's "[Injected]" line would come back as a second preset when
    // parsed, so the whole preset is refused.
    store.texts = {{"A:B", "name = a\n"},
                   {"Pad", "name = Pad\n"},
                   {"Keys/x:y", "name = x\n"},
                   {"Sneaky", "name = s\n[Injected]\nname = i\n"}};
    const LibraryExport exported = export_library(store, std::nullopt);
    // Only Pad counts; a skipped preset is reported in the list and leaves nothing in the text.
    EXPECT_EQ(exported.count, 1u);
    EXPECT_EQ(exported.skipped,
              (std::vector<std::string>{
                  "\u201cA:B\u201d: \"A:B\" can't be a preset name (no / \\ : or leading dot)",
                  "\u201cGone\u201d: can't be read",
                  "\u201cSneaky\u201d: it holds a line that reads as a library section",
                  "\u201cKeys/x:y\u201d: \"x:y\" can't be a preset name (no / \\ : or leading dot)",
              }));
    // A folder whose presets were all skipped still travels, as an empty folder.
    EXPECT_EQ(exported.text,
              "# tessaplate preset library\nlibrary = 1\n\n[Pad]\nname = Pad\n\n[Keys/]\n\n[Empty/]\n");
}
