/*
 * Runs DirStore, the store that keeps presets as files in folders, against a real directory tree.
 * The fixture points HOME at a new temporary directory, builds the store through default_for and
 * removes the tree afterwards. Tests lay out disk state with put and plain file system calls, then
 * act through the store. Results are read back through the store and also straight from disk, so a
 * mistake in the store's own view can't hide one on disk. Many checks compare whole error
 * messages, so rewording one in the store means changing it here too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tessaplate-host-native/dir_store.hpp"
#include "tessaplate/library.hpp"

using namespace tessaplate_host_native;
namespace fs = std::filesystem;

namespace tessaplate {
// gtest finds this by argument-dependent lookup, so it has to sit in the namespace of Folder. A
// failed tree comparison then shows text such as "Keys" { "x" } for a folder and root { } for an
// empty root, instead of raw bytes.
void PrintTo(const Folder& f, std::ostream* os) {
    *os << (f.name ? "\"" + *f.name + "\"" : std::string("root")) << " {";
    for (const auto& p : f.presets)
        *os << " \"" << p << "\"";
    *os << " }";
}
}  // namespace tessaplate

namespace {

// A path without a folder addresses a preset that lies directly in the store's root.
PresetPath root(const char* name) {
    return PresetPath(std::nullopt, name);
}
PresetPath in(const char* folder, const char* name) {
    return PresetPath(folder, name);
}

// Parent folders are made on the way, so putting Keys/x.preset also creates Keys. The unnamed
// stream closes at the end of its statement, which means the text is in the file before the next
// line of a test runs.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file yields an empty string, just as an empty file does, so tests compare against text
// that is not empty.
std::string get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A real temporary HOME for each test; the store is the one the plug-in would build.
class DirStoreTest : public ::testing::Test {
  protected:
    // The order matters: HOME has to point at the temporary directory before default_for runs,
    // because the store's root is derived from it. A fatal failure here makes gtest skip the test
    // body.
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zorta-dirstore-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home = tmpl;
        // The old value is copied into a string now, since the pointer from getenv may no longer
        // be valid after setenv.
        if (const char* old = std::getenv("HOME"))
            old_home = old;
        ::setenv("HOME", home.c_str(), 1);
        auto made = DirStore::default_for("Orvane Labs", "zor-ta");
        ASSERT_TRUE(made.has_value());
        store.emplace(std::move(*made));
        // The expected root is spelled out by hand and not taken from the store, so it can serve
        // as a check on default_for. Nothing creates this folder yet; tests that need it do so
        // themselves.
        dir = home / "Library/Audio/Presets/Orvane Labs/zor-ta";
    }
    void TearDown() override {
        // A HOME that was unset before the test is unset again, which is not the same as setting
        // it to an empty string.
        if (old_home) {
            ::setenv("HOME", old_home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // With an error code, a failed clean-up doesn't throw out of TearDown.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Counts each entry below p, directories included, but not p itself: a lone Keys/Pad.preset
    // gives 2. Hidden entries count too, which is how leftover temporary files show up. Links to
    // directories are counted but not entered, and a missing p gives 0.
    std::size_t files_under(const fs::path& p) {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }

    fs::path home, dir;
    std::optional<std::string> old_home;
    // Optional because the store can only be built once SetUp has changed HOME.
    std::optional<DirStore> store;
};

}  // namespace

TEST_F(DirStoreTest, DefaultForUsesHomeAndNeedsOne) {
    EXPECT_EQ(store->root_path(), dir);
    ::setenv("HOME", "", 1);
    // An empty HOME is treated like a missing one; otherwise the root would become a path that
    // doesn't start at any home directory.
    EXPECT_FALSE(DirStore::default_for("Orvane Labs", "zor-ta").has_value());
    ::unsetenv("HOME");
    EXPECT_FALSE(DirStore::default_for("Orvane Labs", "zor-ta").has_value());
}

TEST_F(DirStoreTest, ReadingAMissingFolderCreatesNothing) {
    // The root entry is present even when there is no folder on disk, so callers can rely on the
    // first element of the tree.
    EXPECT_EQ(store->tree(), (std::vector<Folder>{{std::nullopt, {}}}));
    EXPECT_FALSE(store->read(root("Pad")).has_value());
    // Library is the topmost folder of the store's path, so its absence proves that no part of the
    // chain was made.
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST_F(DirStoreTest, TreeListsOneLevelOfVisibleFoldersAndPresetFilesOnly) {
    // Of these, A, b, A:B and " Pad" are listed. The hidden file, the upper-case suffix and the
    // two other extensions are not. Names that a write would refuse or trim still appear, because
    // they are really on disk.
    for (const char* f : {"A.preset", "b.preset", ".c.preset", "d.PRESET", "e.txt", "g.presetbank",
                          "A:B.preset", " Pad.preset"}) {
        put(dir / f, "name = x\n");
    }
    // A directory doesn't count as a preset, whatever its suffix, so f is missing from Keys below.
    fs::create_directories(dir / "Keys/f.preset");
    // A link to a regular file is listed as a preset, while one whose target is missing is left
    // out.
    fs::create_symlink(dir / "b.preset", dir / "link.preset");
    fs::create_symlink(dir / "gone", dir / "broken.preset");
    ASSERT_EQ(::mkfifo((dir / "fifo.preset").c_str(), 0600), 0);
    put(dir / "Keys/x.preset", "name = x\n");
    // Lies two levels down, so neither Sub nor y may appear in the tree.
    put(dir / "Keys/Sub/y.preset", "name = y\n");
    put(dir / " Spaced/z.preset", "name = z\n");
    // Only drums is listed: the others are the root's reserved name, a hidden folder, a name with
    // a colon and one that is not UTF-8. The literal is split after \xFF because b, a and d are
    // hex digits and would otherwise be read as part of the escape.
    for (const char* d : {"Uncategorised", ".git", "a:b",
                          "\xFF"
                          "bad",
                          "drums"})
        fs::create_directories(dir / d);
    put(home / "outside/o.preset", "name = o\n");
    // Links to folders are not listed, unlike links to preset files, so the tree can't lead
    // outside the root.
    fs::create_symlink(home / "outside", dir / "Out");

    // The root comes first, then folders sorted without regard to case: drums stands before Keys,
    // although plain byte order would put the capital K first. A leading space sorts ahead of the
    // letters.
    EXPECT_EQ(store->tree(), (std::vector<Folder>{
                                 {std::nullopt, {" Pad", "A", "A:B", "b", "link"}},
                                 {" Spaced", {"z"}},
                                 {"drums", {}},
                                 {"Keys", {"x"}},
                             }));
}

TEST_F(DirStoreTest, WriteCreatesFoldersAndReplacesThroughAHiddenTemporaryFile) {
    ASSERT_TRUE(store->write(root("Init"), "name = Init\n").ok());
    EXPECT_EQ(get(dir / "Init.preset"), "name = Init\n");
    // Both names are trimmed and the missing folder is made, so the next write, to Keys and Pad,
    // replaces this same file.
    ASSERT_TRUE(store->write(in(" Keys ", "  Pad "), "one").ok());
    EXPECT_TRUE(fs::is_directory(dir / "Keys"));
    ASSERT_TRUE(store->write(in("Keys", "Pad"), "two").ok());
    EXPECT_EQ(store->read(in("Keys", "Pad")), "two");
    // The three entries are Init.preset, the folder Keys and Keys/Pad.preset.
    EXPECT_EQ(files_under(dir), 3u) << "no temporary file is left";
    EXPECT_EQ(store->tree(), (std::vector<Folder>{{std::nullopt, {"Init"}}, {"Keys", {"Pad"}}}));

    EXPECT_EQ(store->write(root(".x"), "t").error(),
              "\".x\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(store->write(in("a/b", "x"), "t").error(),
              "\"a/b\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(store->write(in("Uncategorised", "x"), "t").error(),
              "\"Uncategorised\" is the root's name; choose another");
    // A plain file already holds the folder's name, so the write can neither use it nor create a
    // folder there.
    put(dir / "File", "not a folder");
    EXPECT_EQ(store->write(in("File", "x"), "t").error(), "\"File\" is not a folder");
}

TEST_F(DirStoreTest, WriteIgnoresWhatOthersLeaveAtTemporaryNamesAndReportsEachFailedStep) {
    // A link planted at the old fixed temporary name, a stale temporary from a crash and a
    // directory at such a name: none of them is ever touched, followed or in the way.
    put(home / "victim", "precious");
    // create_symlink doesn't make parent folders, so the root must exist first.
    fs::create_directories(dir);
    fs::create_symlink(home / "victim", dir / ".Pad.preset.tmp");
    put(dir / ".Old.preset.tmp", "half a preset from a crash");
    fs::create_directories(dir / ".Odd.preset.tmp");
    ASSERT_TRUE(store->write(root("Pad"), "name = Pad\n").ok());
    ASSERT_TRUE(store->write(root("Old"), "whole").ok());
    ASSERT_TRUE(store->write(root("Odd"), "x").ok());
    EXPECT_EQ(get(home / "victim"), "precious");
    EXPECT_EQ(get(dir / "Pad.preset"), "name = Pad\n");
    // Had the write gone through the planted link or moved it into place, the preset would be a
    // link to victim.
    EXPECT_FALSE(fs::is_symlink(dir / "Pad.preset"));
    EXPECT_EQ(get(dir / "Old.preset"), "whole");
    EXPECT_EQ(get(dir / ".Old.preset.tmp"), "half a preset from a crash");

    put(dir / "Busy.preset/inside", "x");  // a directory where the preset file should go
    EXPECT_EQ(store->write(root("Busy"), "x").error(), (dir / "Busy.preset").native() + ": Is a directory");
    // The eight are the three planted dot entries, the presets Pad, Old and Odd, the directory
    // Busy.preset and the file inside it. A temporary file left by the failed write would make
    // nine.
    EXPECT_EQ(files_under(dir), 8u) << "no temporary file of ours is left";
}

TEST_F(DirStoreTest, WriteKeepsPermissionsAndRefusesAReadOnlyPreset) {
    put(dir / "Shared.preset", "old");
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so the check
    // below fails if a replacement doesn't take over the old file's mode.
    fs::permissions(dir / "Shared.preset", fs::perms(0640));
    ASSERT_TRUE(store->write(root("Shared"), "new").ok());
    EXPECT_EQ(get(dir / "Shared.preset"), "new");
    EXPECT_EQ(fs::status(dir / "Shared.preset").permissions(), fs::perms(0640));

    put(dir / "Kept.preset", "mine");
    // On POSIX systems, moving a file over another needs write permission on the directory, not on
    // the file replaced. A read-only preset is therefore kept only if the store looks at its mode
    // itself.
    fs::permissions(dir / "Kept.preset", fs::perms(0444));
    EXPECT_EQ(store->write(root("Kept"), "other").error(),
              (dir / "Kept.preset").native() + " is read-only; it was left as it is");
    EXPECT_EQ(get(dir / "Kept.preset"), "mine");
}

TEST_F(DirStoreTest, LongestAcceptedNamesSaveAndNamesThatAreNotUtf8AreRefused) {
    // 248 bytes of name + ".preset" is the file system's 255: the temporary must fit too.
    const std::string longest(248, 'n');
    ASSERT_TRUE(store->write(root(longest.c_str()), "x").ok())
        << store->write(root(longest.c_str()), "x").error();
    EXPECT_EQ(store->read(root(longest.c_str())), "x");

    // The invalid byte appears in the message as U+FFFD, so the error text is itself valid UTF-8.
    EXPECT_EQ(store->write(root("Bad\xFF"), "x").error(),
              "\"Bad\uFFFD\" can't be a preset name (it is not UTF-8 text)");
    // 0xC3 starts a two-byte sequence whose second byte is missing, so a name cut in the middle of
    // a character is refused as well.
    EXPECT_EQ(store->write(in("Dir\xC3", "x"), "x").error(),
              "\"Dir\uFFFD\" can't be a folder name (it is not UTF-8 text)");
    // Only the longest name's file exists. As directories count too, this also shows that the
    // refused folder name created nothing.
    EXPECT_EQ(files_under(dir), 1u);
}

TEST_F(DirStoreTest, APresetLargerThanTheBoundIsRefusedUnread) {
    fs::create_directories(dir);
    {
        // The block closes the stream, so the last byte is in the file before the store reads it.
        std::ofstream big(dir / "Big.preset", std::ios::binary);
        big.seekp((1 << 20));  // one byte over 1 MiB, sparse
        big.put('x');
    }
    EXPECT_EQ(store->read(root("Big")), std::nullopt);
    // Exactly 1,048,576 bytes is still accepted: the bound is inclusive, and the file above fails
    // by a single byte.
    put(dir / "Fits.preset", std::string(1 << 20, 'a'));
    EXPECT_TRUE(store->read(root("Fits")).has_value());
}

TEST_F(DirStoreTest, AnUnusableFolderSaysWhyInsteadOfListingNothing) {
    EXPECT_EQ(store->problem(), std::nullopt) << "a folder not made yet is no problem";
    // The obstacle is the parent of the store's root, and the message must name that path as well
    // as the preset folder. When the root itself is the obstacle, as further down, the message
    // says "it" instead.
    put(home / "Library/Audio/Presets/Orvane Labs", "a file where a folder should be");
    EXPECT_EQ(store->problem(), "the preset folder " + dir.native() + " can't be used: " + home.native() +
                                    "/Library/Audio/Presets/Orvane Labs is not a folder");
    fs::remove(home / "Library/Audio/Presets/Orvane Labs");
    put(dir, "a file in the folder's place");
    EXPECT_EQ(store->problem(), "the preset folder " + dir.native() + " can't be used: it is not a folder");
    fs::remove(dir);
    fs::create_directories(dir);
    EXPECT_EQ(store->problem(), std::nullopt);
}

TEST_F(DirStoreTest, ConcurrentSavesFromTwoProcessesNeverShowAPartialPreset) {
    // Two writer processes save the same preset while this one reads it: a reader sees the
    // whole old or the whole new text, and every reported success really put its text there.
    ASSERT_TRUE(store->write(root("Pad"), std::string(256 << 10, 'a')).ok());
    // The preset was saved once before any fork, so the reader finds a complete file from its
    // first pass and a missing one counts as an error.
    std::vector<pid_t> writers;
    for (char fill : {'b', 'c'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit and reports by its status alone. Returning instead would
        // run the rest of the test and TearDown in the child, deleting the directory the other
        // processes still use.
        if (pid == 0) {
            DirStore own(dir);
            int failures = 0;
            for (int i = 0; i < 150; ++i) {
                if (!own.write(root("Pad"), std::string(256 << 10, fill)).ok())
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    int bad_reads = 0;
    for (int i = 0; i < 1500; ++i) {
        const auto text = store->read(root("Pad"));
        // A whole preset is 262,144 bytes of one repeated letter. The size check catches a cut-off
        // file and the search catches a mix of two saves. The size is compared first, so front()
        // is never called on an empty string.
        if (!text || text->size() != (256u << 10) ||
            text->find_first_not_of(text->front()) != std::string::npos) {
            ++bad_reads;
        }
    }
    // Waiting also ensures that no save is still under way when the files are counted below.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails here too, not just one that counted failed saves.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed spuriously";
    }
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(files_under(dir), 1u) << "no temporary file is left";
}

TEST_F(DirStoreTest, SystemErrorsOfFolderAndMoveOperations) {
    // 300 bytes is over the usual limit of 255 for one name, yet it breaks none of the store's own
    // naming rules, so the error comes from the system. add_folder reports the path it tried to
    // make, while the two renames report the source path.
    const std::string long_name(300, 'x');
    put(dir / "Keys/Pad.preset", "x");
    EXPECT_EQ(store->add_folder(long_name).error(), (dir / long_name).native() + ": File name too long");
    EXPECT_EQ(store->rename_folder("Keys", long_name).error(),
              (dir / "Keys").native() + ": File name too long");
    EXPECT_EQ(store->rename(in("Keys", "Pad"), long_name).error(),
              (dir / "Keys/Pad.preset").native() + ": File name too long");
    EXPECT_TRUE(fs::exists(dir / "Keys/Pad.preset"));
}

TEST_F(DirStoreTest, LibraryExportReportsDiskNamesItCannotCarry) {
    put(dir / "A:B.preset", "name = A\n");
    put(dir / "Keys/Pad.preset", "name = Pad\n");
    // The name is fine here but the content is not UTF-8, so this preset is skipped for a
    // different reason than A:B.
    put(dir / "Keys/Bin.preset", "name = \xFF\n");
    const auto exported = tessaplate::export_library(*store, std::nullopt);
    EXPECT_EQ(exported.count, 1u);
    // Each entry gives the path in curly quotes and then the reason. Skipped presets don't stop
    // the export; the count covers only what went into the text.
    EXPECT_EQ(exported.skipped,
              (std::vector<std::string>{
                  "\u201cA:B\u201d: \"A:B\" can't be a preset name (no / \\ : or leading dot)",
                  "\u201cKeys/Bin\u201d: can't be read",
              }));
    const auto lib = tessaplate::parse_library(exported.text);
    ASSERT_TRUE(lib.ok());
    // This root doesn't exist yet, so the import has to create it along with the Keys folder.
    DirStore other(home / "other");
    EXPECT_EQ(tessaplate::import_library(other, *lib, std::nullopt).summary(), "Imported 1 preset");
    EXPECT_EQ(get(home / "other/Keys/Pad.preset"), "name = Pad\n");
}

TEST_F(DirStoreTest, FileSystemFailuresNameThePath) {
    put(home / "Library/Audio/Presets/Orvane Labs", "a file where a folder should be");
    const auto written = store->write(root("Pad"), "x");
    ASSERT_FALSE(written.ok());
    // rfind with position 0 can only match at the very start, which makes this a prefix test. The
    // system's own wording after the path is left open.
    EXPECT_EQ(written.error().rfind(dir.native() + ": ", 0), 0u) << written.error();
    // Both operations need the root folder first, so they must fail with the same message.
    EXPECT_EQ(store->add_folder("Keys").error(), written.error());

    fs::remove(home / "Library/Audio/Presets/Orvane Labs");
    fs::create_directories(dir);
    // home exists but is an ancestor of the root, so it is refused for its place and not for being
    // missing.
    EXPECT_EQ(store->ensure_within(home).error(),
              home.native() + " is outside the preset folder " + dir.native());
    EXPECT_EQ(store->ensure_within(dir / "nope").error(),
              (dir / "nope").native() + ": No such file or directory");
    // The root counts as being within itself.
    EXPECT_TRUE(store->ensure_within(dir).ok());
}

TEST_F(DirStoreTest, ReadRefusesHiddenNamesOtherFileKindsAndBrokenText) {
    put(dir / ".Pad.preset", "name = hidden\n");
    put(dir / "Bin.preset", "name = \xFF\n");
    fs::create_directories(dir / "Dir.preset");
    ASSERT_EQ(::mkfifo((dir / "X.preset").c_str(), 0600), 0);
    // The file exists and holds valid text, so it is the leading dot alone that makes the store
    // refuse it.
    EXPECT_FALSE(store->read(root(".Pad")).has_value());
    EXPECT_FALSE(store->read(root("Bin")).has_value());
    EXPECT_FALSE(store->read(root("Dir")).has_value());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store->read(root("X")).has_value());  // returns at once instead of waiting for a writer
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Unreadable, but a write would replace them: they exist, so Save As asks first.
    EXPECT_TRUE(store->exists(root("X")));
    EXPECT_TRUE(store->exists(root("Bin")));
    // No file is called " Bin .preset", so the trimmed name applies.
    EXPECT_TRUE(store->exists(root(" Bin ")));  // the trimmed name a write would take
    EXPECT_FALSE(store->exists(root("Gone")));
}

TEST_F(DirStoreTest, RemoveDeletesOnlyARegularPresetFile) {
    put(dir / "Keys/Pad.preset", "x");
    fs::create_directories(dir / "Dir.preset");
    // A directory with a preset's name is reported just like a missing preset and is left in
    // place.
    EXPECT_EQ(store->remove(root("Dir")).error(), "no preset \"Dir\"");
    EXPECT_EQ(store->remove(in("Keys", "Gone")).error(), "no preset \"Keys/Gone\"");
    EXPECT_EQ(store->remove(in("Keys", "..")).error(),
              "\"..\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_TRUE(store->remove(in("Keys", "Pad")).ok());
    EXPECT_FALSE(fs::exists(dir / "Keys/Pad.preset"));
    // Removing the last preset leaves its empty folder behind.
    EXPECT_TRUE(fs::is_directory(dir / "Keys"));
}

TEST_F(DirStoreTest, RemoveFolderOnlyEverRemovesOneDirectChild) {
    put(dir / "Keep.preset", "x");
    put(dir / "Keys/Pad.preset", "x");
    put(home / "outside/o.preset", "x");
    fs::create_symlink(home / "outside", dir / "Out");
    struct Case {
        std::string name;
        std::string error;
    };
    // Several of these would reach beyond one child if joined to the root unchecked: "../zor-ta"
    // leads back to the root itself, and an absolute path on the right of the / operator replaces
    // the left side entirely. The name therefore has to be judged before any path is used.
    const Case cases[] = {
        {"", "a folder needs a name"},
        {".", "\".\" can't be a folder name (no / \\ : or leading dot)"},
        {"..", "\"..\" can't be a folder name (no / \\ : or leading dot)"},
        {"Keys/..", "\"Keys/..\" can't be a folder name (no / \\ : or leading dot)"},
        {"../zor-ta", "\"../zor-ta\" can't be a folder name (no / \\ : or leading dot)"},
        {dir.native(), "\"" + dir.native() + "\" can't be a folder name (no / \\ : or leading dot)"},
        {"Out", "\"Out\" is not a folder"},
        {"Keep.preset", "\"Keep.preset\" is not a folder"},
        {"Nope", "no folder \"Nope\""},
        {"Uncategorised", "\"Uncategorised\" is the root's name; choose another"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store->remove_folder(c.name).error(), c.error) << c.name;
    EXPECT_TRUE(fs::exists(dir / "Keep.preset"));
    EXPECT_TRUE(fs::exists(dir / "Keys/Pad.preset"));
    EXPECT_TRUE(fs::exists(home / "outside/o.preset"));

    // Only what the user was shown goes: anything else in the folder keeps all of it.
    put(dir / "Keys/.hidden", "x");
    EXPECT_EQ(store->remove_folder("Keys").error(),
              "\"Keys\" holds more than its presets (\".hidden\"); it was left as it is");
    // Sub is added before .hidden goes, so the folder is never without an extra entry and the
    // second refusal is due to the subfolder alone, even though it is empty.
    fs::create_directories(dir / "Keys/Sub");
    fs::remove(dir / "Keys/.hidden");
    EXPECT_FALSE(store->remove_folder("Keys").ok());
    // The preset survives both refusals, so the contents must be checked before the first
    // deletion; deleting while looking could leave a half-emptied folder.
    EXPECT_TRUE(fs::exists(dir / "Keys/Pad.preset"));
    fs::remove(dir / "Keys/Sub");
    EXPECT_TRUE(store->remove_folder("Keys").ok());
    EXPECT_FALSE(fs::exists(dir / "Keys"));
    EXPECT_TRUE(fs::exists(dir / "Keep.preset"));
}

TEST_F(DirStoreTest, CaseOnlyRenamesNeverReplaceAnotherEntry) {
    // Needs a case-sensitive file system, where Pad and pad are two files. Elsewhere the second
    // put would overwrite the first.
    put(dir / "Pad.preset", "upper");
    put(dir / "pad.preset", "lower");
    EXPECT_EQ(store->rename(root("Pad"), "pad").error(), "a preset called \"pad\" already exists");
    EXPECT_EQ(get(dir / "Pad.preset"), "upper");
    EXPECT_EQ(get(dir / "pad.preset"), "lower");
    fs::remove(dir / "pad.preset");
    EXPECT_TRUE(store->rename(root("Pad"), "pad").ok());
    // Checks the spelling that is listed, since a rename that changes only case must really change
    // the name on disk.
    EXPECT_EQ(store->tree()[0].presets, std::vector<std::string>{"pad"});
    EXPECT_EQ(get(dir / "pad.preset"), "upper");

    put(dir / "Keys/a.preset", "a");
    // The target is empty on purpose: a POSIX rename silently replaces an empty directory, so only
    // a check by the store can produce the error below.
    fs::create_directories(dir / "keys");
    EXPECT_EQ(store->rename_folder("Keys", "keys").error(), "a folder called \"keys\" already exists");
    EXPECT_TRUE(fs::is_directory(dir / "keys"));
    EXPECT_TRUE(fs::exists(dir / "Keys/a.preset"));
    fs::remove(dir / "keys");
    EXPECT_TRUE(store->rename_folder("Keys", "keys").ok());
    EXPECT_EQ(get(dir / "keys/a.preset"), "a");
}

TEST_F(DirStoreTest, RenameMoveAndFolderMessages) {
    put(dir / "Pad.preset", "pad");
    put(dir / "Lead.preset", "lead");
    put(dir / "Keys/Lead.preset", "keys lead");
    put(dir / "Keys/Bass.preset", "bass");
    put(dir / "File", "x");
    struct Case {
        std::string what;
        Status result;
        std::string error;
    };
    // The operations run while this table is being filled, in the order written, before any
    // message is compared. Each one is refused, so none changes the files that later rows rely on.
    // The row with "uncategorised" shows that the reserved name matches in any case, and the last
    // row that a bad new name is reported ahead of a missing folder.
    const Case cases[] = {
        {"rename onto existing", store->rename(root("Pad"), "Lead"),
         "a preset called \"Lead\" already exists"},
        {"rename in folder", store->rename(in("Keys", "Bass"), "Lead"),
         "a preset called \"Keys/Lead\" already exists"},
        {"rename missing", store->rename(root("Gone"), "Free"), "no preset \"Gone\""},
        {"rename bad name", store->rename(root("Pad"), "a/b"),
         "\"a/b\" can't be a preset name (no / \\ : or leading dot)"},
        {"move to missing folder", store->move_to(root("Pad"), std::string("Nope")), "no folder \"Nope\""},
        {"move to a file", store->move_to(root("Pad"), std::string("File")), "\"File\" is not a folder"},
        {"move onto existing", store->move_to(root("Lead"), std::string("Keys")),
         "a preset called \"Keys/Lead\" already exists"},
        {"move to root name", store->move_to(root("Pad"), std::string("uncategorised")),
         "\"uncategorised\" is the root's name; choose another"},
        {"add existing", store->add_folder("Keys"), "a folder called \"Keys\" already exists"},
        {"add over a file", store->add_folder("File"), "a folder called \"File\" already exists"},
        {"rename folder missing", store->rename_folder("Nope", "Other"), "no folder \"Nope\""},
        {"rename folder bad", store->rename_folder("Nope", ""), "a folder needs a name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.error(), c.error) << c.what;

    // The new name is trimmed, and the next line finds the preset as "Warm Pad".
    EXPECT_TRUE(store->rename(root("Pad"), "  Warm Pad ").ok());
    EXPECT_TRUE(store->move_to(root("Warm Pad"), std::string("Keys")).ok());
    EXPECT_EQ(get(dir / "Keys/Warm Pad.preset"), "pad");
    // An empty folder argument moves the preset back to the root.
    EXPECT_TRUE(store->move_to(in("Keys", "Bass"), std::nullopt).ok());
    EXPECT_EQ(get(dir / "Bass.preset"), "bass");
    ASSERT_TRUE(store->add_folder(" Pads ").ok());
    EXPECT_EQ(store->rename_folder("Keys", "Pads").error(), "a folder called \"Pads\" already exists");
    // Renaming a folder to its present name succeeds and isn't taken for a clash with itself.
    EXPECT_TRUE(store->rename_folder("Pads", "Pads").ok());
    // Picks the first free name: the plain one, then the one with 2 added once that is taken.
    EXPECT_EQ(*store->create_folder(), "New Folder");
    EXPECT_EQ(*store->create_folder(), "New Folder 2");
    EXPECT_EQ(store->tree(), (std::vector<Folder>{{std::nullopt, {"Bass", "Lead"}},
                                                  {"Keys", {"Lead", "Warm Pad"}},
                                                  {"New Folder", {}},
                                                  {"New Folder 2", {}},
                                                  {"Pads", {}}}));
}

TEST_F(DirStoreTest, ListedNamesTheRulesWouldChangeAddressTheirOwnFiles) {
    put(dir / "Pad.preset", "plain");
    put(dir / " Pad.preset", "spaced");
    put(dir / "A:B.preset", "colon");
    put(dir / "Keys/k.preset", "keys");
    put(dir / " Keys/k.preset", "spaced keys");
    // These names come straight from the listing, and each must lead back to its own file in the
    // calls below.
    ASSERT_EQ(store->tree()[0].presets, (std::vector<std::string>{" Pad", "A:B", "Pad"}));

    // An exact match on disk comes before trimming; otherwise " Pad" would turn into "Pad" and
    // return "plain".
    EXPECT_EQ(store->read(root(" Pad")), "spaced");
    EXPECT_EQ(store->read(root("A:B")), "colon");
    EXPECT_EQ(store->read(in(" Keys", "k")), "spaced keys");

    // The same rule holds for saving: the existing spaced file is replaced and its neighbour Pad
    // stays untouched.
    ASSERT_TRUE(store->write(root(" Pad"), "saved in place").ok());
    EXPECT_EQ(get(dir / " Pad.preset"), "saved in place");
    EXPECT_EQ(get(dir / "Pad.preset"), "plain");

    ASSERT_TRUE(store->remove(root(" Pad")).ok());
    EXPECT_FALSE(fs::exists(dir / " Pad.preset"));
    EXPECT_EQ(get(dir / "Pad.preset"), "plain");

    // A refused name can be given a proper one, but not be moved as it is.
    EXPECT_EQ(store->move_to(root("A:B"), std::string("Keys")).error(),
              "\"A:B\" can't be a preset name (no / \\ : or leading dot)");
    // The old name only has to match a file on disk, while the new one must pass the naming rules.
    ASSERT_TRUE(store->rename(root("A:B"), "A-B").ok());
    EXPECT_EQ(get(dir / "A-B.preset"), "colon");

    // Trimming here would have deleted the folder Keys and its preset instead.
    ASSERT_TRUE(store->remove_folder(" Keys").ok());
    EXPECT_FALSE(fs::exists(dir / " Keys"));
    EXPECT_EQ(get(dir / "Keys/k.preset"), "keys");

    // New names are still trimmed.
    ASSERT_TRUE(store->write(root(" New "), "n").ok());
    EXPECT_EQ(get(dir / "New.preset"), "n");
}
