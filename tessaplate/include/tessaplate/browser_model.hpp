#pragma once
// What the preset browser shows, apart from how: the rows of its places column (factory
// categories, user folders), the presets of a place or of a search, their labels, and the record
// the browser shares with the menus and dialogs it opens, through which their outcomes come back.
//
// Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate/editor_state_session.hpp"
#include "tessaplate/shared_cell.hpp"
#include "tessaplate/store.hpp"

namespace tessaplate {

class EditorState;

namespace browser {

// One row of the places column.
struct PlaceRow {
    enum class Kind : std::uint8_t { Header, Place, NewFolder };
    Kind kind = Kind::Header;
    std::string header{};       // Header: "FACTORY" or "USER"
    tessaplate::Place place{};  // Place

    static PlaceRow heading(std::string text) { return {Kind::Header, std::move(text), {}}; }
    static PlaceRow of(tessaplate::Place p) { return {Kind::Place, {}, std::move(p)}; }
    static PlaceRow new_folder() { return {Kind::NewFolder, {}, {}}; }
    // A named user folder: the rows with a folder menu.
    bool is_named_folder() const {
        return kind == Kind::Place && place.kind == tessaplate::Place::Kind::User && place.text.has_value();
    }
    friend bool operator==(const PlaceRow&, const PlaceRow&) = default;
};

// One preset of the presets column; the same name may sit in several places.
struct Entry {
    std::string name;
    tessaplate::Place place;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// What the browser shares with its menus, rename fields and dialogs.
struct Shared {
    std::optional<std::string> status{};            // the status line; absent shows the store's problem
    std::optional<tessaplate::Place> show_place{};  // the place to show at the next update
    SharedStore store;
    std::span<const FactoryPreset> factory{};
    bool changed = false;  // the browser rebuilds at its next update

    // Places column: FACTORY and its categories (first appearance order), USER, the store's
    // folders, and the new-folder row.
    std::vector<PlaceRow> place_rows() const;
    // Every preset: the factory rows in table order, then the store's folders and names.
    std::vector<Entry> all() const;
};

using SharedCellPtr = std::shared_ptr<SharedCell<Shared>>;

// The session's (name, place, flash), to notice changes made outside the browser.
struct Seen {
    std::optional<std::string> name{};
    std::optional<tessaplate::Place> place{};
    std::optional<std::string> flash{};
    friend bool operator==(const Seen&, const Seen&) = default;
};
Seen seen(const EditorState& state);

std::string place_label(const PlaceRow& row);
// The presets row label: the name alone while `query` is empty, else with its place.
std::string entry_label(const Entry& entry, std::string_view query);
// The search key: the query trimmed of white space and lower-cased.
std::string search_key(std::string_view query);
// The presets of the place, or, with a non-empty key, every preset whose name contains it.
std::vector<Entry> filter(const std::vector<Entry>& all, const tessaplate::Place& place,
                          std::string_view key);
// The index of the current preset among entries: the name at the session's place, or at any
// place when the session's place is unknown.
std::optional<std::size_t> current_index(std::span<const Entry> entries,
                                         const std::optional<std::string>& name,
                                         const std::optional<tessaplate::Place>& place);

// The places column's width for a browser w wide.
float places_width(float w);
// The scroll that brings row i of n to the middle of a list `height` tall.
float scroll_to_middle(std::size_t i, std::size_t n, float height);

// Where the browser opens in an editor W x H: 520 x 320 or 16 px less than the editor,
// centred on whole pixels.
tessaplate_core::Rect browser_rect(float W, float H);

}  // namespace browser
}  // namespace tessaplate
