#pragma once
// The editor's scrolling list of text rows with one pick action: the choice popups of dropdowns
// and table cells, the preset browser's menus and columns, the Save As folder list. Rows are 18
// logical pixels; a 5-pixel scroll bar appears when the rows do not fit. Releasing on the row that
// was pressed, or Enter, picks; the pick action's reply is the list's answer (a popup closes
// itself by answering Close).
//
// Editor thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate/dialog.hpp"
#include "tessaplate/panel.hpp"

namespace tessaplate {

// Paints a small glyph for a choice: (pixmap, logical rect, choice index, colour, transform).
using GlyphPainter = std::function<void(const PixmapMut&, const Rect&, std::size_t, Rgba, const Transform&)>;

class List : public Panel {
  public:
    using Pick = std::function<Reply(std::size_t, EditorState&)>;

    static constexpr float ROW = 18.0f;

    List(Rect rect, std::vector<std::string> items, Pick on_pick);

    // ---- Panel
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float px, float py) const override;
    Reply input(const RawEvent& event, EditorState& state) override;
    std::optional<Rect> opaque() const override;

    // ---- what owners set after building
    std::optional<std::size_t> selected{};
    std::vector<std::uint8_t> dim{};             // per row: 0 normal, non-zero dimmed; missing rows 0
    std::shared_ptr<const GlyphPainter> icon{};  // painted at the start of every row
    float scroll = 0.0f;                         // 0 .. max_scroll()

    // ---- geometry (logical pixels)
    std::size_t count() const { return items_.size(); }
    const std::vector<std::string>& items() const { return items_; }
    float visible_height() const { return rect_.h - 6.0f; }
    float overflow() const { return ROW * static_cast<float>(items_.size()) - visible_height(); }
    float max_scroll() const;
    bool bar_shown() const { return overflow() > 0.0f; }
    Rect track() const;
    Rect thumb() const;
    // The row's box in the inner area (full inner width), clipped to it; may be empty.
    Rect row_box(std::size_t row) const;
    // The row under a point in the rows' hit area, when there is one.
    std::optional<std::size_t> row_at(float px, float py) const;
    std::optional<std::size_t> hover() const { return hover_; }
    std::optional<std::size_t> pressed() const { return pressed_; }
    bool dragging() const { return dragging_; }

    // Fills an axis-aligned logical rectangle; negative or non-finite sizes draw nothing.
    static void fill(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform) {
        dialog::fill_rect(pixmap, rect, colour, transform);
    }

  private:
    float row_top(std::size_t row) const;
    float thumb_height() const;
    float thumb_top() const;
    Reply key(const RawEvent& event, EditorState& state);
    void scroll_into_view(std::size_t row);

    std::optional<std::size_t> hover_{};
    std::optional<std::size_t> pressed_{};
    std::vector<std::string> items_;
    Lettering lettering_;
    Pick on_pick_;
    Rect rect_;
    bool dragging_ = false;
    float drag_y_ = 0.0f;
    float drag_scroll_ = 0.0f;
};

}  // namespace tessaplate
