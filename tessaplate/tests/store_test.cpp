/*
 * Exercises preset storage: the in-memory store, the rename and move that a store inherits, and
 * the shared handle around a store. Paths name an optional folder and a preset, and failures come
 * back as a status whose exact text is checked, since the order of the checks decides which
 * message appears. Two small stores written here force situations the in-memory one does not: a
 * remove that fails, and a store that calls back into its own handle.
 */
#include <gtest/gtest.h>

#include "tessaplate/store.hpp"

using namespace tessaplate;

namespace {

// Having no folder, not an empty folder name, is what places a preset in the root.
PresetPath root(const char* name) {
    return PresetPath(std::nullopt, name);
}
PresetPath in(const char* folder, const char* name) {
    return PresetPath(folder, name);
}

// A store whose remove always fails, to show what a failed relocate leaves behind.
class StickyStore final : public PresetStore {
  public:
    // Holds the real contents; all but remove pass through to it, so reads show exactly what a
    // failed operation left.
    MemoryStore inner;
    std::vector<Folder> tree() const override { return inner.tree(); }
    std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
    Status write(const PresetPath& p, const std::string& t) override { return inner.write(p, t); }
    // Fails without touching inner. Since rename is not overridden here, it runs the inherited
    // version and meets this failure at its last step.
    Status remove(const PresetPath&) override { return Failure{"disk is read-only"}; }
    Status add_folder(const std::string& n) override { return inner.add_folder(n); }
    Status rename_folder(const std::string& a, const std::string& b) override {
        return inner.rename_folder(a, b);
    }
    Status remove_folder(const std::string& n) override { return inner.remove_folder(n); }
};

}  // namespace

TEST(MemoryStore, TreeListsRootFirstThenFoldersInNameOrder) {
    MemoryStore s;
    // The root is listed even when nothing has been stored.
    EXPECT_EQ(s.tree(), (std::vector<Folder>{{std::nullopt, {}}}));
    ASSERT_TRUE(s.write(in("Keys", "Pad"), "p").ok());
    // Differs from "Keys" only in case, yet makes a folder of its own; capitals sort first, so
    // "Keys" is listed before "keys".
    ASSERT_TRUE(s.write(in("keys", "b"), "p").ok());
    ASSERT_TRUE(s.write(root("b"), "p").ok());
    ASSERT_TRUE(s.write(root("A"), "p").ok());
    ASSERT_TRUE(s.add_folder("Drums").ok());
    EXPECT_EQ(s.tree(), (std::vector<Folder>{
                            {std::nullopt, {"A", "b"}}, {"Drums", {}}, {"Keys", {"Pad"}}, {"keys", {"b"}}}));
    // The tree is a snapshot.
    auto t = s.tree();
    ASSERT_TRUE(s.remove(root("A")).ok());
    EXPECT_EQ(t[0].presets.size(), 2u);
}

TEST(MemoryStore, WriteChecksAndTrimsReadAndRemoveAreExact) {
    MemoryStore s;
    EXPECT_EQ(s.write(root(".Pad"), "x").error(),
              "\".Pad\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(s.write(in("Uncategorised", "Pad"), "x").error(),
              "\"Uncategorised\" is the root's name; choose another");
    // Still just the root: a refused write leaves no folder behind.
    EXPECT_EQ(s.tree().size(), 1u);

    // Both parts are trimmed on the way in, so this is stored as Keys/Pad and the next write
    // replaces it instead of adding a second preset.
    ASSERT_TRUE(s.write(in(" Keys", "  Pad "), "one").ok());
    ASSERT_TRUE(s.write(in("Keys", "Pad"), "two").ok());  // replaces
    EXPECT_EQ(s.read(in("Keys", "Pad")), "two");
    // Lookups do not trim, so a path kept in its untrimmed form will not find what was written
    // with it.
    EXPECT_FALSE(s.read(in("Keys", " Pad")).has_value());
    EXPECT_FALSE(s.exists(in("keys", "Pad")));
    EXPECT_TRUE(s.exists(in("Keys", "Pad")));
    EXPECT_EQ(s.remove(in("Keys", " Pad")).error(), "no preset \"Keys/ Pad\"");
    EXPECT_EQ(s.remove(root("Pad")).error(), "no preset \"Pad\"");
    EXPECT_TRUE(s.remove(in("Keys", "Pad")).ok());
    EXPECT_FALSE(s.problem().has_value());
}

TEST(MemoryStore, FolderOperations) {
    MemoryStore s;
    ASSERT_TRUE(s.add_folder("Keys").ok());
    // The name is trimmed before the search for duplicates, and the message shows the trimmed
    // form.
    EXPECT_EQ(s.add_folder(" Keys ").error(), "a folder called \"Keys\" already exists");
    EXPECT_TRUE(s.add_folder("keys").ok());
    EXPECT_EQ(s.add_folder("").error(), "a folder needs a name");

    ASSERT_TRUE(s.write(in("Keys", "Pad"), "p").ok());
    // The new name is checked before the old one is looked up.
    EXPECT_EQ(s.rename_folder("Nope", "a/b").error(),
              "\"a/b\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(s.rename_folder("Nope", "Pads").error(), "no folder \"Nope\"");
    // Trims to the folder's present name, which counts as success and not as a clash with itself.
    EXPECT_TRUE(s.rename_folder("Keys", " Keys").ok());
    EXPECT_EQ(s.rename_folder("Keys", "keys").error(), "a folder called \"keys\" already exists");
    // Frees the name so that the rename below can succeed.
    ASSERT_TRUE(s.remove_folder("keys").ok());
    EXPECT_TRUE(s.rename_folder("Keys", "keys").ok());  // case matters: an ordinary rename
    EXPECT_EQ(s.read(in("keys", "Pad")), "p");

    // The folder still holds Pad; removing it takes its presets along.
    EXPECT_TRUE(s.remove_folder("keys").ok());
    EXPECT_FALSE(s.read(in("keys", "Pad")).has_value());
    EXPECT_EQ(s.remove_folder("keys").error(), "no folder \"keys\"");
    // Removal only looks the name up, so an empty one is reported as not found, unlike in
    // add_folder.
    EXPECT_EQ(s.remove_folder("").error(), "no folder \"\"");
    EXPECT_EQ(s.tree().size(), 1u);
}

TEST(MemoryStore, DefaultRenameAndMove) {
    MemoryStore s;
    ASSERT_TRUE(s.write(in("Keys", "Pad"), "pad").ok());
    ASSERT_TRUE(s.write(in("Keys", "Lead"), "lead").ok());
    struct Case {
        PresetPath from;
        const char* new_name;
        const char* error;
    };
    const Case cases[] = {
        {in("Keys", "Pad"), "Lead", "a preset called \"Keys/Lead\" already exists"},
        {in("Keys", "Gone"), "Lead", "a preset called \"Keys/Lead\" already exists"},  // target first
        {in("Keys", "Gone"), "Free", "no preset \"Keys/Gone\""},
        {in("Keys", "Pad"), "a:b", "\"a:b\" can't be a preset name (no / \\ : or leading dot)"},
    };
    // Each case is refused, so the store is unchanged between them and their order does not
    // matter.
    for (const Case& c : cases)
        EXPECT_EQ(s.rename(c.from, c.new_name).error(), c.error);
    // A preset's own name is accepted, although a preset of that name exists.
    EXPECT_TRUE(s.rename(in("Keys", "Pad"), "Pad").ok());
    EXPECT_TRUE(s.rename(in("Keys", "Pad"), "  Bass ").ok());
    EXPECT_EQ(s.read(in("Keys", "Bass")), "pad");
    EXPECT_FALSE(s.exists(in("Keys", "Pad")));

    EXPECT_TRUE(s.move_to(in("Keys", "Bass"), std::string("New")).ok());  // makes the folder
    EXPECT_EQ(s.read(in("New", "Bass")), "pad");
    EXPECT_TRUE(s.move_to(in("New", "Bass"), std::nullopt).ok());
    EXPECT_EQ(s.read(root("Bass")), "pad");
    // The root's name is refused in any case, here in lower case, whereas ordinary folder names
    // that differ in case are distinct.
    EXPECT_EQ(s.move_to(root("Bass"), std::string("uncategorised")).error(),
              "\"uncategorised\" is the root's name; choose another");

    StickyStore sticky;
    ASSERT_TRUE(sticky.write(root("Pad"), "x").ok());
    // The new preset is written before the old one is removed. When the removal fails, both exist:
    // a duplicate, but no lost data.
    EXPECT_EQ(sticky.rename(root("Pad"), "Lead").error(), "disk is read-only");
    EXPECT_TRUE(sticky.exists(root("Pad")));
    EXPECT_TRUE(sticky.exists(root("Lead")));
}

TEST(MemoryStore, CreateFolderTakesTheFirstFreeNameIgnoringCase) {
    MemoryStore s;
    EXPECT_EQ(*s.create_folder(), "New Folder");
    // Numbering starts at 2, and this folder takes that number despite its lower case, so the next
    // name is 3. add_folder, by contrast, would accept a name differing only in case.
    ASSERT_TRUE(s.add_folder("new folder 2").ok());
    EXPECT_EQ(*s.create_folder(), "New Folder 3");
    MemoryStore t;
    ASSERT_TRUE(t.add_folder("new folder").ok());
    EXPECT_EQ(*t.create_folder(), "New Folder 2");
}

TEST(SharedStore, CopiesShareOneStore) {
    SharedStore a(std::make_unique<MemoryStore>());
    {
        SharedStore b = a;
        // A copy of the handle adds an owner and does not copy the store.
        EXPECT_EQ(a.use_count(), 2);
        ASSERT_TRUE(b.write(in("Keys", "Pad"), "x").ok());
        ASSERT_TRUE(b.rename(in("Keys", "Pad"), "Lead").ok());
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(a.read(in("Keys", "Lead")), "x");
    EXPECT_EQ(*a.create_folder(), "New Folder");
    // The root, Keys and New Folder; the rename changed a preset within Keys and added no folder.
    EXPECT_EQ(a.tree().size(), 3u);
}

// A store that reaches back into the handle that holds it: the one way to conflict.
class ReentrantStore final : public PresetStore {
  public:
    // Not owned. It is set after construction because the handle can only be made once this store
    // exists.
    SharedStore* outer = nullptr;
    std::vector<Folder> tree() const override { return {{std::nullopt, {}}}; }
    std::optional<std::string> read(const PresetPath&) const override { return std::nullopt; }
    // Runs while the handle is still lending the store out for the write, so asking the same
    // handle to remove is a second, conflicting borrow.
    Status write(const PresetPath& p, const std::string&) override { return Status(outer->remove(p)); }
    Status remove(const PresetPath&) override { return Status::success(); }
    Status add_folder(const std::string&) override { return Status::success(); }
    Status rename_folder(const std::string&, const std::string&) override { return Status::success(); }
    Status remove_folder(const std::string&) override { return Status::success(); }
};

TEST(SharedStoreDeathTest, AConflictingBorrowStopsTheProgram) {
    auto inner = std::make_unique<ReentrantStore>();
    // Taken before the move, which leaves inner empty.
    auto* raw = inner.get();
    SharedStore shared(std::move(inner));
    raw->outer = &shared;
    // The write runs in a child process, so the stop does not end the test run; "in use" has to
    // appear in what the child prints to standard error.
    EXPECT_DEATH((void)shared.write(root("Pad"), "x"), "in use");
}
