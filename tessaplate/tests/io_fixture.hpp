#pragma once
// The platform's file dialogs and sharing, scripted: what the browser asked of them is recorded,
// the results the dialogs give back are queued by the test, and sharing works, or fails with
// "no network", as the test says.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate/preset_io.hpp"

namespace io_fixture {

struct ScriptedIo final : tessaplate::PresetIo {
    std::vector<std::pair<std::string, std::string>> exports;
    int imports = 0;
    bool sharing = false;
    bool share_fails = false;
    std::string shared_text;
    std::deque<tessaplate::IoEvent> events;

    void export_(std::string_view name, std::string_view text) override { exports.emplace_back(name, text); }
    void import_() override { ++imports; }
    bool can_share() const override { return sharing; }
    tessaplate_model::Status share(std::string_view text) override {
        shared_text = text;
        if (share_fails)
            return tessaplate_model::Failure{"no network"};
        return tessaplate_model::Status::success();
    }
    std::optional<tessaplate::IoEvent> take_event() override {
        if (events.empty())
            return std::nullopt;
        tessaplate::IoEvent e = events.front();
        events.pop_front();
        return e;
    }
};

}  // namespace io_fixture
