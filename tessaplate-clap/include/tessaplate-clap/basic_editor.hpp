#pragma once
// A minimal editor state for instruments (and tests) without an editor of their own: the
// parameter values as the editor would hold them, the editor pairs carried verbatim, and edits
// that travel to the engine and the host like an editor gesture does.

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-bridge/event.hpp"
#include "tessaplate-clap/editor_port.hpp"
#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap {

class BasicEditor final : public EditorPort {
  public:
    BasicEditor(std::span<const tessaplate_model::ParamSpec> table,
                std::unique_ptr<tessaplate_bridge::EngineLink> link)
        : table_(table), link_(std::move(link)) {
        values_.reserve(table.size());
        for (const auto& spec : table)
            values_.push_back(spec.default_value);
    }

    std::size_t pump() override {
        std::size_t applied = 0;
        link_->poll_host([&](std::uint32_t index, float value) {
            if (index >= values_.size() || !std::isfinite(value))
                return;
            values_[index] = table_[index].clamp(value);
            ++applied;
        });
        return applied;
    }

    float value(std::uint32_t index) const override { return index < values_.size() ? values_[index] : 0.0f; }

    void load(std::span<const state_blob::Entry> entries) override {
        for (std::size_t i = 0; i < values_.size(); ++i)
            values_[i] = table_[i].default_value;
        for (const auto& e : entries) {
            if (e.index < values_.size() && std::isfinite(e.value))
                values_[e.index] = table_[e.index].clamp(e.value);
        }
        link_->load(values_);
        engine_changed_ = true;
    }

    std::vector<state_blob::Pair> ui_state() const override { return pairs_; }
    void restore_ui_state(std::span<const state_blob::Pair> pairs) override {
        pairs_.assign(pairs.begin(), pairs.end());
    }

    bool take_engine_changed() override {
        const bool was = engine_changed_;
        engine_changed_ = false;
        return was;
    }

    // One editor gesture on a parameter: begin, the new value, end. An unchanged or non-finite
    // value sends only the gesture.
    void edit(std::uint32_t index, float value) {
        if (index >= values_.size())
            return;
        using tessaplate_bridge::EngineEvent;
        link_->send(EngineEvent::gesture_begin(index));
        if (std::isfinite(value)) {
            const float clamped = table_[index].clamp(value);
            if (std::bit_cast<std::uint32_t>(clamped) != std::bit_cast<std::uint32_t>(values_[index])) {
                values_[index] = clamped;
                link_->send(EngineEvent::set_param(index, clamped));
            }
        }
        link_->send(EngineEvent::gesture_end(index));
        engine_changed_ = true;
    }

    tessaplate_bridge::EngineLink& link() { return *link_; }

  private:
    std::span<const tessaplate_model::ParamSpec> table_;
    std::unique_ptr<tessaplate_bridge::EngineLink> link_;
    std::vector<float> values_;
    std::vector<state_blob::Pair> pairs_;
    bool engine_changed_ = false;
};

} // namespace tessaplate_clap
