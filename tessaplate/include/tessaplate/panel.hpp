#pragma once
// Panels: modal rectangles drawn above the faceplate (tables, lists, menus, text fields,
// dialogs, the preset browser, the algorithm picker). The panel on top of the editor view's
// stack receives the input and the polls; every panel is asked on each sync whether it must be
// repainted. A panel answers input and polls with a `Reply`, which can close it or hand over a
// further panel to open above it or in its place.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/widget.hpp"
#include "tessaplate-core/widget_state.hpp"
#include "tessaplate/shared_cell.hpp"

namespace tessaplate_core {
struct RawEvent;
}

namespace tessaplate {

class EditorState;
class Panel;

using tessaplate_core::CursorKind;
using tessaplate_core::PixmapMut;
using tessaplate_core::RawEvent;
using tessaplate_core::Rect;
using tessaplate_core::Transform;

// What a panel's input or poll asks of the editor view.
class Reply {
  public:
    enum class Kind : std::uint8_t {
        Ignored = 0,  // nothing
        Redraw = 1,   // repaint the panel's rectangle as it was before the call and as it is now
        Rects = 2,    // repaint these logical rectangles
        Close = 3,    // close the top panel
        Open = 4,     // open the carried panel above the current one
        Replace = 5,  // close the top panel and open the carried one in its place
    };

    static Reply ignored() { return Reply(Kind::Ignored); }
    static Reply redraw() { return Reply(Kind::Redraw); }
    static Reply rects(std::vector<Rect> rects);
    static Reply close() { return Reply(Kind::Close); }
    static Reply open(std::unique_ptr<Panel> panel);
    static Reply replace(std::unique_ptr<Panel> panel);

    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    ~Reply();

    Kind kind() const { return kind_; }
    // Rects: the rectangles, in order; empty for the other kinds.
    const std::vector<Rect>& rect_list() const { return rects_; }
    // Open and Replace: the panel (taken once).
    std::unique_ptr<Panel> take_panel();
    const Panel* panel() const { return panel_.get(); }

    // The merge of two replies one input produced (a dialog passing an event to its fields):
    // a closing or opening reply wins over anything after it, then over anything before it;
    // two rectangle lists join; any other mix of repaints repaints the whole panel.
    // (`and` is a C++ keyword, hence the trailing underscore.)
    Reply and_(Reply other) &&;

  private:
    explicit Reply(Kind kind) : kind_(kind) {}
    bool ends() const { return kind_ == Kind::Close || kind_ == Kind::Open || kind_ == Kind::Replace; }

    Kind kind_ = Kind::Ignored;
    std::vector<Rect> rects_{};
    std::unique_ptr<Panel> panel_{};
};

// What a panel asks to repaint after `update`.
class Repaint {
  public:
    enum class Kind : std::uint8_t { None = 0, Rects = 1, Whole = 2 };

    static Repaint none() { return Repaint(Kind::None, {}); }
    static Repaint rects(std::vector<Rect> rects) { return Repaint(Kind::Rects, std::move(rects)); }
    // The panel's whole current rectangle.
    static Repaint whole() { return Repaint(Kind::Whole, {}); }

    Kind kind() const { return kind_; }
    const std::vector<Rect>& rect_list() const { return rects_; }

  private:
    Repaint(Kind kind, std::vector<Rect> rects) : kind_(kind), rects_(std::move(rects)) {}
    Kind kind_;
    std::vector<Rect> rects_;
};

class Panel {
  public:
    virtual ~Panel() = default;

    // Logical rectangle: where it draws and where presses count as inside.
    virtual Rect rect() const = 0;
    virtual void draw(const PixmapMut& pixmap, const Transform& transform) = 0;
    // The pointer shape at a logical position over the panel.
    virtual CursorKind cursor(float x, float y) const = 0;
    // One raw input event while the panel is on top.
    virtual Reply input(const RawEvent& event, EditorState& state) = 0;
    // A logical rectangle the panel covers with opaque pixels, if any.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
    // The panel wants keyboard text (keys then stay in the editor).
    virtual bool takes_text() const { return false; }
    // Called on every editor tick while the panel is on top (prompt answers, timers).
    virtual Reply poll(EditorState& state);
    // Called on every sync of the view, for every open panel, bottom first: the panel compares
    // what it shows with the state.
    virtual Repaint update(const EditorState& state);
    // The view is about to close the panel without the panel asking (a press outside it, Escape)
    // or the editor ends its gestures (the window closes): a panel that keeps an edit gesture
    // open ends it here, so no gesture outlives its panel and undo keeps working.
    virtual void end_gestures(EditorState& state);
};

using PanelCell = SharedCell<Panel>;

namespace panel {

// A panel as a compositor overlay. Its opaque rectangle is passed on only when the panel
// background of the theme the adapter was made under is fully opaque; a translucent background
// lets the faceplate beneath show through, so that must still be redrawn under it.
class Drawn final : public tessaplate_core::Overlay {
  public:
    Drawn(std::shared_ptr<PanelCell> panel, bool opaque_allowed)
        : panel_(std::move(panel)), opaque_allowed_(opaque_allowed) {}

    Rect rect() const override;
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    std::optional<Rect> opaque() const override;

    const std::shared_ptr<PanelCell>& cell() const { return panel_; }
    bool opaque_allowed() const { return opaque_allowed_; }

  private:
    std::shared_ptr<PanelCell> panel_;
    bool opaque_allowed_;
};

}  // namespace panel

// ---- Reply's members that need a complete Panel

inline Reply::Reply(Reply&&) noexcept = default;
inline Reply& Reply::operator=(Reply&&) noexcept = default;
inline Reply::~Reply() = default;

}  // namespace tessaplate
