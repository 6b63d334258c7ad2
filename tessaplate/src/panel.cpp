/*
 * Builds the replies panels give to events, merges two replies into one, and supplies defaults for
 * panels that need no polling, updating or gesture ending. Drawn forwards to a shared panel and
 * borrows it for each call.
 */
#include "tessaplate/panel.hpp"

namespace tessaplate {

Reply Reply::rects(std::vector<Rect> rects) {
    Reply r(Kind::Rects);
    r.rects_ = std::move(rects);
    return r;
}

Reply Reply::open(std::unique_ptr<Panel> panel) {
    Reply r(Kind::Open);
    r.panel_ = std::move(panel);
    return r;
}

Reply Reply::replace(std::unique_ptr<Panel> panel) {
    Reply r(Kind::Replace);
    r.panel_ = std::move(panel);
    return r;
}

// Hands over ownership, so a second call returns null.
std::unique_ptr<Panel> Reply::take_panel() {
    return std::move(panel_);
}

// An ending reply wins over one that does not end, and the left one wins if both end. Ignored
// gives way to the other reply, two rect lists are joined, and other mixes become a full redraw.
Reply Reply::and_(Reply other) && {
    if (ends())
        return std::move(*this);
    if (kind_ == Kind::Ignored || other.ends())
        return other;
    if (other.kind_ == Kind::Ignored)
        return std::move(*this);
    if (kind_ == Kind::Rects && other.kind_ == Kind::Rects) {
        rects_.insert(rects_.end(), other.rects_.begin(), other.rects_.end());
        return std::move(*this);
    }
    return redraw();
}

Reply Panel::poll(EditorState&) {
    return Reply::ignored();
}

Repaint Panel::update(const EditorState&) {
    return Repaint::none();
}

void Panel::end_gestures(EditorState&) {}

namespace panel {

Rect Drawn::rect() const {
    return panel_->borrow()->rect();
}

void Drawn::draw(const PixmapMut& pixmap, const Transform& transform) {
    panel_->borrow_mut()->draw(pixmap, transform);
}

std::optional<Rect> Drawn::opaque() const {
    if (!opaque_allowed_)
        return std::nullopt;
    return panel_->borrow()->opaque();
}

}  // namespace panel

}  // namespace tessaplate
