// The instrument's editor state as the host interface builds it, and where its presets live.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-host-native/dir_store.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

namespace {

// Sets HOME for one test and puts the old value back.
class HomeGuard {
  public:
    // A null value removes HOME, while an empty string leaves it set but empty; the two are
    // separate cases below.
    explicit HomeGuard(const char* value) {
        // The text is copied because the pointer from getenv may not survive the setenv or
        // unsetenv that follows.
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        if (value) {
            setenv("HOME", value, 1);
        } else {
            unsetenv("HOME");
        }
    }
    // Runs at scope exit, so HOME is put back even when a failed ASSERT returns early from the
    // test.
    ~HomeGuard() {
        if (old_) {
            setenv("HOME", old_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

  private:
    // Empty means HOME was unset, which differs from holding an empty string.
    std::optional<std::string> old_;
};

TEST(State, PresetStoreFollowsHome) {
    struct Case {
        const char* home;
        const char* root;  // none: the in-memory store
    };
    const Case cases[] = {
        {"/home/someone", "/home/someone/Library/Audio/Presets/Orvane Labs/zor-ta"},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Must come before preset_store() so that the store is built under this case's HOME; it is
        // undone at the end of each pass.
        HomeGuard home(c.home);
        const auto store = zorta::preset_store();
        ASSERT_NE(store, nullptr);
        // The cast gives null for any other store type, which is how the two kinds are told apart.
        const auto* dir = dynamic_cast<const tessaplate_host_native::DirStore*>(store.get());
        if (c.root == nullptr) {
            EXPECT_EQ(dir, nullptr) << (c.home ? c.home : "unset");
            EXPECT_NE(dynamic_cast<const tessaplate::MemoryStore*>(store.get()), nullptr);
        } else {
            ASSERT_NE(dir, nullptr);
            EXPECT_EQ(dir->root_path(), c.root);
        }
    }
}

// Values are pushed in table order, so index 2 of the model has to read back the third row's
// default, 440.
TEST(State, BuiltOverTheParameterTableWithTheFaceplatePages) {
    std::vector<float> defaults;
    for (const auto& spec : zorta::PARAMS)
        defaults.push_back(spec.default_value);
    // The ui half moves into the link given to the state. The other half is declared before the
    // state and so is destroyed after it.
    auto [ui, end] = tessaplate_bridge::bridge_with_frame(defaults, defaults.size(), 1024, 0, defaults);
    const auto state = zorta::state(std::make_unique<tessaplate_bridge::UiLink>(std::move(ui)));
    EXPECT_EQ(state->model().count(), zorta::PARAM_COUNT);
    EXPECT_EQ(state->model().value(2), 440.0f);
    EXPECT_EQ(state->layout().width, zorta::FACEPLATE_WIDTH);
    EXPECT_EQ(state->layout().height, zorta::FACEPLATE_HEIGHT);
    // Vector equality also fixes the order of the pairs and rules out extra ones.
    const std::vector<tessaplate::StatePair> pages{{"page.fx", "0"}, {"page.op", "0"}, {"page.show", "0"}};
    EXPECT_EQ(state->ui_state(), pages);
    // Stops here if the version is absent, since the next lines dereference it.
    ASSERT_TRUE(state->preset_session().app_version);
    EXPECT_EQ(state->preset_session().app_version->product, "zor-ta");
    EXPECT_EQ(state->preset_session().app_version->version, "0.1.7");
}

TEST(State, ThemeTakesTheLcdColours) {
    using tessaplate::Slot;
    EXPECT_EQ(zorta::THEME[Slot::Background], (tessaplate_core::Rgba{168, 180, 140, 255}));
    EXPECT_EQ(zorta::THEME[Slot::Text], (tessaplate_core::Rgba{32, 40, 30, 255}));
    EXPECT_EQ(zorta::THEME[Slot::Accent], (tessaplate_core::Rgba{217, 71, 43, 150}));
    EXPECT_EQ(zorta::THEME[Slot::Flag], (tessaplate_core::Rgba{156, 34, 18, 255}));
    // Same colour as Text, but at alpha 90 of 255, about 35% opaque.
    EXPECT_EQ(zorta::THEME[Slot::Thumb], (tessaplate_core::Rgba{32, 40, 30, 90}));
}

}  // namespace
