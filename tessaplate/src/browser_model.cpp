/*
 * Works out what the preset browser shows from the factory table and the user store: the place
 * rows, the entries with their labels, the search and the geometry. all() feeds filter(), in whose
 * result current_index() looks for the session's preset. The lists are built afresh by each call,
 * so an index is valid only for the list it was taken from.
 */
#include "tessaplate/browser_model.hpp"

#include <algorithm>
#include <cmath>

#include "tessaplate-model/unicode.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/names.hpp"

namespace tessaplate::browser {

namespace unicode = tessaplate_model::unicode;

// Factory categories appear once each, in the order of their first preset: Bass, Lead, Bass gives
// Bass, Lead. An empty factory table gets no heading.
std::vector<PlaceRow> Shared::place_rows() const {
    std::vector<PlaceRow> rows;
    if (!factory.empty()) {
        rows.push_back(PlaceRow::heading("FACTORY"));
        std::vector<std::string_view> seen_categories;
        for (const FactoryPreset& row : factory) {
            if (std::find(seen_categories.begin(), seen_categories.end(), row.category) !=
                seen_categories.end()) {
                continue;
            }
            seen_categories.push_back(row.category);
            rows.push_back(PlaceRow::of(Place::factory(std::string(row.category))));
        }
    }
    rows.push_back(PlaceRow::heading("USER"));
    for (const Folder& folder : store.tree())
        rows.push_back(PlaceRow::of(Place::user(folder.name)));
    rows.push_back(PlaceRow::new_folder());
    return rows;
}

// Factory entries come first, so a lookup by name alone prefers them to user presets of the same
// name.
std::vector<Entry> Shared::all() const {
    std::vector<Entry> out;
    for (const FactoryPreset& row : factory) {
        out.push_back({std::string(row.name), Place::factory(std::string(row.category))});
    }
    for (const Folder& folder : store.tree()) {
        for (const std::string& name : folder.presets)
            out.push_back({name, Place::user(folder.name)});
    }
    return out;
}

Seen seen(const EditorState& state) {
    const PresetSession& s = state.preset_session();
    return {s.name, s.place, s.flash};
}

std::string place_label(const PlaceRow& row) {
    switch (row.kind) {
    case PlaceRow::Kind::Header:
        return row.header;
    case PlaceRow::Kind::NewFolder:
        return "   + New Folder";
    case PlaceRow::Kind::Place:
        break;
    }
    if (row.place.kind == Place::Kind::User && !row.place.text)
        return "   " + std::string(ROOT_FOLDER_NAME);
    return "   " + row.place.text.value_or(std::string());
}

// Search results come from all places, so they carry their origin.
std::string entry_label(const Entry& entry, std::string_view query) {
    if (query.empty())
        return entry.name;
    std::string where;
    if (entry.place.kind == Place::Kind::Factory) {
        where = "Factory \u00b7 " + entry.place.text.value_or(std::string());
    } else {
        where = "User \u00b7 " + (entry.place.text ? *entry.place.text : std::string(ROOT_FOLDER_NAME));
    }
    return entry.name + "  \u00b7  " + where;
}

std::string search_key(std::string_view query) {
    return unicode::to_lower(unicode::trim(query));
}

// An empty key lists one place; otherwise `place` is ignored and names are searched everywhere.
// `key` must come from search_key(), as only the names are lowered here.
std::vector<Entry> filter(const std::vector<Entry>& all, const Place& place, std::string_view key) {
    std::vector<Entry> out;
    for (const Entry& e : all) {
        if (key.empty() ? e.place == place : unicode::to_lower(e.name).find(key) != std::string::npos) {
            out.push_back(e);
        }
    }
    return out;
}

std::optional<std::size_t> current_index(std::span<const Entry> entries,
                                         const std::optional<std::string>& name,
                                         const std::optional<Place>& place) {
    if (!name)
        return std::nullopt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == *name && (!place || entries[i].place == *place))
            return i;
    }
    return std::nullopt;
}

// A panel 400 wide gives 144; 520 gives 170, as 36% would be 187.2.
float places_width(float w) {
    return std::clamp(0.36f * w, 100.0f, 170.0f);
}

// Puts row i in the middle of the visible part, as far as the list's ends allow. With height 186,
// v is 180: row 20 of 40 gives 360 - 81 = 279, row 1 gives 0.
float scroll_to_middle(std::size_t i, std::size_t n, float height) {
    const float v = height - 6.0f;
    const float top = static_cast<float>(i) * 18.0f - (v - 18.0f) / 2.0f;
    const float most = std::max(static_cast<float>(n) * 18.0f - v, 0.0f);
    return std::min(std::max(top, 0.0f), most);
}

// Keeps margins of 8 px when the editor is small: 400 x 300 gives 384 x 284 at (8, 8).
tessaplate_core::Rect browser_rect(float W, float H) {
    float w = std::min(520.0f, W - 16.0f);
    float h = std::min(320.0f, H - 16.0f);
    if (std::isnan(w) || std::isnan(h)) {
        w = 520.0f;
        h = 320.0f;
    }
    // Halves away from zero, as everywhere in the editor.
    const float x = std::round((W - w) / 2.0f);
    const float y = std::round((H - h) / 2.0f);
    return {x, y, w, h};
}

}  // namespace tessaplate::browser
