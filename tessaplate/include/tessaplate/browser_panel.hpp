#pragma once
// The preset browser: a search field and a close box along the top, the places column on the
// left, the presets of the shown place (or of the search) on the right, a status line and the
// footer buttons along the bottom. Picking a preset loads it; a user preset can be dragged onto
// a user folder; row menus, renames, deletes, folders, Save As, export, import and share open
// as further panels (browser_actions.hpp) whose outcomes come back through `browser::Shared`.
//
// Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate/browser_model.hpp"
#include "tessaplate/lettering.hpp"
#include "tessaplate/list.hpp"
#include "tessaplate/panel.hpp"
#include "tessaplate/preset_io.hpp"
#include "tessaplate/text_field.hpp"

namespace tessaplate {

class PresetBrowser final : public Panel {
  public:
    using PickCell = std::shared_ptr<std::optional<std::size_t>>;

    PresetBrowser(Rect rect, SharedStore store, std::span<const FactoryPreset> factory,
                  const EditorState& state);

    // ---- Panel
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float px, float py) const override;
    Reply input(const RawEvent& event, EditorState& state) override;
    std::optional<Rect> opaque() const override;
    bool takes_text() const override { return true; }
    Repaint update(const EditorState& state) override;

    // Passes an event to the two lists and acts on their picks.
    Reply forward(const RawEvent& event, EditorState& state);
    // Loads entry i.
    Reply load(std::size_t i, EditorState& state);
    void rebuild_places();
    void rebuild_presets(const EditorState& state);
    static void say(browser::Shared& shared, std::optional<std::string> message) {
        shared.status = std::move(message);
    }

    // The status line's text: the browser's own message, else the store's standing problem.
    std::optional<std::string> status_line() const;

    // ---- footer
    std::vector<std::string> footer_labels() const;
    Rect footer_button(std::size_t index) const;
    Rect export_menu_rect() const;

    // ---- drag geometry
    std::optional<Rect> ghost_rect(std::size_t entry, float px, float py) const;
    // The target row and its folder (absent for the root).
    struct DropTarget {
        std::size_t row;
        std::optional<std::string> folder;
    };
    std::optional<DropTarget> drop_target(std::size_t entry, float px, float py) const;
    std::vector<Rect> drag_rects(std::size_t entry, float px, float py) const;

    // ---- layout (logical pixels)
    float pw() const { return browser::places_width(rect_.w); }
    Rect search_rect() const { return {rect_.x + 5, rect_.y + 5, rect_.w - 36, 18}; }
    Rect close_target() const { return {rect_.x + rect_.w - 27, rect_.y + 1, 26, 26}; }
    Rect close_box() const { return {rect_.x + rect_.w - 23, rect_.y + 5, 18, 18}; }
    Rect places_rect() const { return {rect_.x + 4, rect_.y + 27, pw(), rect_.h - 56}; }
    Rect presets_rect() const {
        return {rect_.x + pw() + 8, rect_.y + 27, rect_.w - pw() - 12, rect_.h - 56};
    }
    Rect status_rect() const;
    // Row i's top in either column, with that column's scroll.
    float row_top(const List& list, std::size_t i) const;
    std::optional<std::size_t> places_row_at(float px, float py) const;
    std::optional<std::size_t> presets_row_at(float px, float py) const;
    // The row menu zone of a row whose right end is `right`.
    static bool in_menu_zone(float px, float right) { return px >= right - 30 && px < right - 8; }

    // ---- what tests and the actions read
    const std::vector<browser::PlaceRow>& rows() const { return rows_; }
    const std::vector<browser::Entry>& entries() const { return entries_; }
    const tessaplate::Place& place() const { return place_; }
    const std::string& query() const { return query_; }
    const List& places() const { return *places_; }
    const List& presets() const { return *presets_; }
    List& presets() { return *presets_; }
    const TextField& search() const { return *search_; }
    const browser::SharedCellPtr& shared() const { return shared_; }
    bool dragging() const { return drag_.active; }
    bool press_armed() const { return press_.armed; }
    std::optional<std::size_t> presets_hover() const { return presets_hover_; }
    std::optional<std::size_t> places_hover() const { return places_hover_; }

    // Opens the Save As dialog over the browser (the proposal is the shown named folder).
    Reply save_as(EditorState& state);

  private:
    void clear_search();
    Reply footer_action(const std::string& label, EditorState& state);
    Reply press(const RawEvent& event, EditorState& state);
    Reply release(const RawEvent& event, EditorState& state);
    Reply move(const RawEvent& event, EditorState& state);
    Reply key(const RawEvent& event, EditorState& state);
    Reply open_row_menu(float px, float py, bool presets_column, std::size_t row, EditorState& state);
    Reply new_folder(EditorState& state);
    Rect row_rect(const List& list, std::size_t row) const;
    void draw_label(const PixmapMut& pixmap, std::string_view text, const Rect& box, Rgba colour, float x,
                    const Transform& transform) const;

    std::unique_ptr<List> places_;
    std::unique_ptr<List> presets_;
    std::unique_ptr<TextField> search_;
    std::string query_;
    std::vector<browser::PlaceRow> rows_;
    std::vector<browser::Entry> entries_;
    browser::Seen seen_;
    tessaplate::Place place_;
    browser::SharedCellPtr shared_;
    PickCell places_pick_ = std::make_shared<std::optional<std::size_t>>();
    PickCell presets_pick_ = std::make_shared<std::optional<std::size_t>>();
    Lettering lettering_;
    Rect rect_;
    float area_w_ = 0;
    float area_h_ = 0;
    std::shared_ptr<PresetIo> preset_io_;
    bool close_hover_ = false;
    std::optional<std::size_t> places_hover_;
    std::optional<std::size_t> presets_hover_;
    std::optional<std::size_t> footer_hover_;
    struct Press {
        bool armed = false;
        std::size_t entry = 0;
        float x = 0, y = 0;
    } press_;
    struct Drag {
        bool active = false;
        std::size_t entry = 0;
        float x = 0, y = 0;
    } drag_;
};

// The browser to open over the editor, or nothing when the session keeps no presets.
std::unique_ptr<PresetBrowser> browser_for(const EditorState& state);

}  // namespace tessaplate
