#pragma once
// A modal grid of parameters: a header row of column titles over body rows of cells, each a text,
// a check box, a choice with a popup list (optionally with a glyph per choice), a value bar that
// is dragged or wheeled, a button, or nothing. Rows can be dimmed and carry a short flag text,
// both worked out from the model. The table edits the model directly and keeps its own copy of
// the values it shows, refreshed when the editor view asks it to update, so drawing never reads
// the model.
//
// A value drag holds a parameter gesture open; whatever ends the table's part in it (the
// release, another press, focus loss, or the table being closed or dropped with the window)
// ends the gesture first, so the host never sees a gesture that does not end and undo never
// stays blocked behind one.
//
// Editor thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tessaplate-model/model.hpp"
#include "tessaplate/list.hpp"
#include "tessaplate/panel.hpp"

namespace tessaplate {

struct Column {
    std::string title;
    float width = 0.0f;  // logical pixels

    Column(std::string_view title, float width) : title(title), width(width) {}
};

namespace cell {
struct Caption {
    std::string text;
};
struct Check {
    std::uint32_t param = 0;
};
struct Choice {
    std::uint32_t param = 0;
};
// Picking a choice runs `apply` with the edit and the choice index instead of setting `param`.
struct ChoiceWith {
    std::shared_ptr<const std::function<void(tessaplate_model::Edit&, std::size_t)>> apply;
    std::uint32_t param = 0;
};
struct GlyphChoice {
    std::shared_ptr<const GlyphPainter> painter;
    std::uint32_t param = 0;
};
struct Bar {
    std::uint32_t param = 0;
};
struct Action {
    std::string label;
    std::function<void(EditorState&)> action;
};
struct Empty {};
}  // namespace cell

using Cell = std::variant<cell::Caption, cell::Check, cell::Choice, cell::ChoiceWith, cell::GlyphChoice,
                          cell::Bar, cell::Action, cell::Empty>;

struct Row {
    using DimWhen = std::function<bool(const tessaplate_model::Model&)>;
    using DimChoice = std::function<bool(const tessaplate_model::Model&, std::uint32_t, std::size_t)>;
    using FlagWhen = std::function<std::optional<std::string>(const tessaplate_model::Model&)>;

    std::vector<Cell> cells;  // one per column
    DimWhen dim{};            // the row is drawn dimmed while it holds
    DimChoice dim_choice{};   // which choices this row's popups list dimmed
    FlagWhen flag{};          // a present text is the row's flag

    Row dim_when(DimWhen predicate) && {
        dim = std::move(predicate);
        return std::move(*this);
    }
    Row flag_when(FlagWhen function) && {
        flag = std::move(function);
        return std::move(*this);
    }
};

class Table : public Panel {
  public:
    static constexpr float ROW = 20.0f;
    static constexpr float HEADER = 20.0f;
    // Logical pixels of drag for the whole travel; shift drags ten times finer.
    static constexpr float DRAG_TRAVEL = 300.0f;

    // The state must outlive the table (the editor state outlives every view and its panels).
    Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows, EditorState& state);
    ~Table() override;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // ---- Panel
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float px, float py) const override;
    Reply input(const RawEvent& event, EditorState& state) override;
    std::optional<Rect> opaque() const override;
    Repaint update(const EditorState& state) override;
    // Ends a running value drag's gesture (the view closes the table unasked).
    void end_gestures(EditorState& state) override { end_drag(state); }

    bool close_box = false;  // the owner sets it after building

    // Takes in the model's values; gives the rows to repaint, in order.
    std::vector<std::size_t> refresh(const tessaplate_model::Model& model);
    // The normalised value of a parameter as last seen.
    float normalized(std::uint32_t param) const;
    // The choice popup of a cell on `param`, placed below the cell box when it fits (else above).
    std::unique_ptr<List>
    menu(std::uint32_t param, const Rect& cell_box, float area_w, float area_h,
         std::shared_ptr<const std::function<void(tessaplate_model::Edit&, std::size_t)>> apply,
         std::vector<std::uint8_t> dim, std::shared_ptr<const GlyphPainter> painter) const;

    // ---- geometry (logical pixels)
    float column_x(std::size_t column) const;
    float row_top(std::size_t row) const { return rect_.y + 21.0f + ROW * static_cast<float>(row) - scroll_; }
    Rect cell_box(std::size_t row, std::size_t column) const;
    Rect close_zone() const { return {rect_.x + rect_.w - 21.0f, rect_.y + 1.0f, 20.0f, 20.0f}; }
    float body_height() const { return rect_.h - 22.0f; }
    float overflow() const { return ROW * static_cast<float>(rows_.size()) - body_height(); }
    Rect track() const { return {rect_.x + rect_.w - 8.0f, rect_.y + 23.0f, 5.0f, rect_.h - 26.0f}; }
    std::optional<std::pair<std::size_t, std::size_t>> cell_at(float px, float py) const;

    // ---- state
    float scroll() const { return scroll_; }
    std::optional<std::pair<std::size_t, std::size_t>> hover() const { return hover_; }
    bool dragging() const { return drag_.active; }
    std::span<const std::uint32_t> watched() const { return watched_; }
    std::span<const float> seen() const { return seen_; }

  private:
    struct Drag {
        bool active = false;
        std::uint32_t param = 0;
        float start = 0.0f;  // normalised
        float start_x = 0.0f;
    };

    bool in_close_zone(float px, float py) const;
    Rect body_clip(const Rect& r) const;
    void end_drag(EditorState& state);
    void text(const PixmapMut& pixmap, std::string_view s, const Rect& box, float x, Rgba colour,
              const Rect& clip, const Transform& transform) const;
    void draw_row(const PixmapMut& pixmap, std::size_t r, const Transform& transform) const;

    std::optional<std::pair<std::size_t, std::size_t>> hover_{};
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::vector<std::uint32_t> watched_;
    std::vector<float> seen_;
    std::vector<bool> row_dim_;
    std::vector<std::optional<std::string>> row_flag_;
    Drag drag_{};
    std::span<const tessaplate_model::ParamSpec> specs_;
    Lettering lettering_;
    Rect rect_;
    float scroll_ = 0.0f;
    bool close_hover_ = false;
    // The state the table edits; an open value drag is ended through it when the table goes.
    EditorState* state_;
};

}  // namespace tessaplate
