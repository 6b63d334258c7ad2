#pragma once
// The framework's editor state over a test table, as instances under test use it: no controls,
// one page group "main" of two pages. A hook inside the link's host poll (the first thing the
// editor's pump does) lets a test call back into the instance while the state is borrowed.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-clap/product.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate-model/model.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/store.hpp"

namespace tessaplate_clap::testing {

inline const std::array<tessaplate_core::Image, 2> TEST_PAGES{};
inline const std::array<tessaplate_core::PageGroup, 1> TEST_GROUPS{{{"main", TEST_PAGES, {}}}};
inline const tessaplate_core::Layout TEST_LAYOUT{{}, TEST_GROUPS, 1120.0f, 546.0f};

class HookLink final : public tessaplate_bridge::EngineLink {
  public:
    HookLink(std::unique_ptr<tessaplate_bridge::EngineLink> inner, std::function<void()>* hook)
        : inner_(std::move(inner)), hook_(hook) {}
    void send(const tessaplate_bridge::EngineEvent& e) override { inner_->send(e); }
    void poll_host(tessaplate_bridge::FunctionRef<void(std::uint32_t, float)> on_value) override {
        // Runs once: the hook may call back into the instance, which pumps again.
        if (hook_ != nullptr && *hook_) {
            auto hook = std::exchange(*hook_, nullptr);
            hook();
        }
        inner_->poll_host(on_value);
    }
    void load(std::span<const float> values) override { inner_->load(values); }
    tessaplate_bridge::telemetry::TelemetryReader& telemetry() override { return inner_->telemetry(); }

  private:
    std::unique_ptr<tessaplate_bridge::EngineLink> inner_;
    std::function<void()>* hook_;
};

inline std::unique_ptr<tessaplate::EditorState>
test_state(std::span<const tessaplate_model::ParamSpec> table,
           std::unique_ptr<tessaplate_bridge::EngineLink> link, std::function<void()>* hook = nullptr) {
    return std::make_unique<tessaplate::EditorState>(
        TEST_LAYOUT, table, std::vector<std::unique_ptr<tessaplate_model::Binding>>{},
        std::make_unique<HookLink>(std::move(link), hook));
}

// One editor gesture on a parameter: begin, the new value, end; then the engine flush.
inline void edit(tessaplate::EditorState& state, std::uint32_t index, float value) {
    state.edit([&](tessaplate_model::Edit& e) {
        e.begin(index);
        e.set(index, value);
        e.end(index);
    });
}

// Products under test keep their presets in memory and have no built-in ones.
struct MemoryPresets {
    static std::unique_ptr<tessaplate::PresetStore> preset_store() {
        return std::make_unique<tessaplate::MemoryStore>();
    }
    static std::span<const tessaplate::FactoryPreset> factory_presets() noexcept { return {}; }
};

// The least product an instance needs: a table, a test engine and the test editor state, which
// it keeps in `editor` so a test can make edits through it.
template <class E, const auto& TABLE, const char* ID>
struct BareProduct : MemoryPresets {
    static inline tessaplate::EditorState* editor = nullptr;
    static const tessaplate_clap::ProductInfo& info() noexcept {
        static constexpr const char* FEATURES[] = {nullptr};
        static constexpr tessaplate_clap::ProductInfo INFO{ID, ID, "Tests", "1", "", "", "", "", FEATURES};
        return INFO;
    }
    static std::span<const tessaplate_model::ParamSpec> params() noexcept { return TABLE; }
    using Engine = E;
    static std::unique_ptr<Engine> make_engine(float rate) { return std::make_unique<Engine>(rate); }
    static std::unique_ptr<tessaplate::EditorState>
    make_editor(std::unique_ptr<tessaplate_bridge::EngineLink> l) {
        auto e = test_state(TABLE, std::move(l));
        editor = e.get();
        return e;
    }
};

}  // namespace tessaplate_clap::testing
