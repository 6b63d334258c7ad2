/*
 * Forwards the port's calls to one owned `EditorState`, which holds all the data; only `load`
 * reshapes its argument first. Nothing here guards against re-entrant calls: that is left to
 * `EditorCell`, which lends a port to one operation at a time.
 */
#pragma once
// The framework's editor state behind the host interface's editor port.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tessaplate-clap/editor_port.hpp"
#include "tessaplate/editor_state.hpp"

namespace tessaplate_clap {

class EditorStatePort final : public EditorPort {
  public:
    // Must not be null: the methods dereference it unchecked, and `EditorCell` tests only the port
    // pointer.
    explicit EditorStatePort(std::unique_ptr<tessaplate::EditorState> state) : state_(std::move(state)) {}

    std::size_t pump() override { return state_->pump(); }
    float value(std::uint32_t index) const override { return state_->model().value(index); }

    void load(std::span<const state_blob::Entry> entries) override {
        // Order and duplicates are kept and non-finite values are not filtered here; the list
        // travels as one event.
        tessaplate_model::HostLoadValues load;
        load.pairs.reserve(entries.size());
        for (const auto& e : entries)
            load.pairs.emplace_back(e.index, e.value);
        state_->handle_host(tessaplate_model::HostEvent{std::move(load)});
    }

    std::vector<state_blob::Pair> ui_state() const override { return state_->ui_state(); }
    void restore_ui_state(std::span<const state_blob::Pair> pairs) override {
        state_->restore_ui_state(pairs);
    }
    bool take_engine_changed() override { return state_->take_engine_changed(); }

    tessaplate::EditorState& state() { return *state_; }

  private:
    std::unique_ptr<tessaplate::EditorState> state_;
};

} // namespace tessaplate_clap
