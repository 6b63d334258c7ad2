/*
 * Shows a scrolling column of equal-height rows and handles mouse, wheel and keyboard for it.
 * Drawing, hit testing and redraw areas repeat the same insets and row arithmetic around `scroll`,
 * so a changed margin has to change in each of them. A mouse press selects a row and a release
 * over the same row picks it; keys move the selection and Enter picks. Code here that moves
 * `scroll` keeps it between 0 and max_scroll().
 */
#include "tessaplate/list.hpp"

#include <algorithm>
#include <cmath>

namespace tessaplate {

using tessaplate_core::Key;
using tessaplate_core::RawKind;

List::List(Rect rect, std::vector<std::string> items, Pick on_pick)
    : items_(std::move(items)), lettering_(Lettering::shared()), on_pick_(std::move(on_pick)), rect_(rect) {}

float List::max_scroll() const {
    return std::fmax(overflow(), 0.0f);
}

Rect List::track() const {
    return {rect_.x + rect_.w - 8.0f, rect_.y + 5.0f, 5.0f, rect_.h - 10.0f};
}

// Applies the share of the rows in view to the track: if half the rows fit, the thumb is half as
// tall as the track. The minimum of 16 gives way on a track shorter than that.
float List::thumb_height() const {
    const float t = rect_.h - 10.0f;
    const float n = static_cast<float>(items_.size());
    return std::fmin(t, std::fmax(visible_height() * t / (ROW * n), 16.0f));
}

// Maps `scroll` onto the room the thumb has to move: with a track of 100, a thumb of 40 and half
// the overflow scrolled, it sits 30 below the track's top. Returning early when nothing overflows
// avoids dividing by zero.
float List::thumb_top() const {
    const float t = rect_.h - 10.0f;
    const float o = overflow();
    if (!(o > 0.0f))
        return rect_.y + 5.0f;
    return std::round(rect_.y + 5.0f + (t - thumb_height()) * scroll / o);
}

Rect List::thumb() const {
    const float ty = thumb_top();
    return {rect_.x + rect_.w - 8.0f, ty, 5.0f, std::round(ty + thumb_height()) - ty};
}

float List::row_top(std::size_t row) const {
    return rect_.y + 3.0f + ROW * static_cast<float>(row) - scroll;
}

// Rows out of view come out with zero or negative height, which callers must test before using the
// box.
Rect List::row_box(std::size_t row) const {
    const float r = row_top(row);
    const float top = std::fmax(r, rect_.y + 3.0f);
    const float bottom = std::fmin(r + ROW, rect_.y + rect_.h - 3.0f);
    return {rect_.x + 1.0f, top, rect_.w - 2.0f, bottom - top};
}

// Leaves out the borders, the bar's strip and the space below the last row. For a point 1.5 rows
// below the top inset with `scroll` at one row, the quotient is 2.5 and the result is row 2.
std::optional<std::size_t> List::row_at(float px, float py) const {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    if (!(x + 1.0f <= px && px < x + w - 1.0f && y + 3.0f <= py && py < y + h - 3.0f))
        return std::nullopt;
    if (bar_shown() && !(px < x + w - 9.0f))
        return std::nullopt;
    const float row = std::floor((py - (y + 3.0f) + scroll) / ROW);
    if (!(row >= 0.0f) || !(row < static_cast<float>(items_.size())))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

CursorKind List::cursor(float px, float py) const {
    return row_at(px, py) ? CursorKind::PointingHand : CursorKind::Arrow;
}

std::optional<Rect> List::opaque() const {
    return dialog::opaque_inside(rect_);
}

void List::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    dialog::panel_box(pixmap, rect_, true, transform);

    const bool bar = bar_shown();
    // With a bar, rows end at x + w - 9, the same limit row_at uses.
    const float inner_w = bar ? w - 10.0f : w - 2.0f;
    const auto m = dialog::metrics(lettering_);
    const float b = (ROW + m.ascent + m.descent) / 2.0f;
    const tessaplate_text::Clip clip{x + 1.0f, y + 3.0f, x + 1.0f + inner_w, y + h - 3.0f};

    // Starts at the row cut by the top edge: scrolled by 2.5 rows, row 2 comes first.
    const std::size_t first = scroll > 0.0f ? static_cast<std::size_t>(std::floor(scroll / ROW)) : 0;
    for (std::size_t i = first; i < items_.size() && row_top(i) < y + h - 3.0f; ++i) {
        const float r = row_top(i);
        const float top = std::fmax(r, y + 3.0f);
        const Rect box{x + 1.0f, top, inner_w, std::fmin(r + ROW, y + h - 3.0f) - top};
        if (selected == i) {
            fill(pixmap, box, dialog::slot(6), transform);
        } else if (hover_ == i) {
            fill(pixmap, box, dialog::slot(5), transform);
        }
        // `dim` may be shorter than the items; rows past its end aren't dimmed.
        const bool dimmed = i < dim.size() && dim[i] != 0;
        const Rgba colour = dialog::slot(dimmed ? 3 : 2);
        float text_x = x + 9.0f;
        if (icon) {
            text_x = x + 33.0f;
            // Only an icon wholly inside the rows' area is painted.
            if (r + 3.0f >= y + 3.0f && r + 15.0f <= y + h - 3.0f)
                (*icon)(pixmap, Rect{x + 9.0f, r + 3.0f, 18.0f, 12.0f}, i, colour, transform);
        }
        dialog::draw_text(lettering_, pixmap, items_[i], colour, transform, text_x, r + b, clip);
    }

    if (bar) {
        fill(pixmap, track(), dialog::slot(8), transform);
        fill(pixmap, thumb(), dialog::slot(9), transform);
    }
    dialog::panel_box(pixmap, rect_, false, transform);
}

// Moves as little as needed: a row above goes to the top, a row below to the bottom. With five
// rows in view from 0, row 7 ends at 8, so `scroll` becomes three rows.
void List::scroll_into_view(std::size_t row) {
    const float top = ROW * static_cast<float>(row);
    const float v = visible_height();
    if (scroll > top) {
        scroll = std::fmin(max_scroll(), top);
    } else if (top + ROW > scroll + v) {
        scroll = std::fmin(max_scroll(), std::fmax(top + ROW - v, 0.0f));
    }
}

Reply List::key(const RawEvent& event, EditorState& state) {
    const std::size_t n = items_.size();
    if (!event.pressed || n == 0)
        return Reply::ignored();
    const std::size_t last = n - 1;
    // At least one row, so paging still moves when the view is shorter than a row.
    const auto page = static_cast<std::size_t>(std::fmax(std::floor(visible_height() / ROW), 1.0f));
    std::size_t k = 0;
    switch (event.key.value) {
    case Key::ENTER:
        if (!selected)
            return Reply::ignored();
        return on_pick_(*selected, state);
    case Key::ARROW_UP:
        k = selected ? (*selected > 0 ? *selected - 1 : 0) : 0;
        break;
    case Key::ARROW_DOWN:
        k = selected ? std::min(*selected + 1, last) : 0;
        break;
    case Key::HOME:
        k = 0;
        break;
    case Key::END:
        k = last;
        break;
    case Key::PAGE_UP:
        // Comparing first keeps the unsigned subtraction from wrapping below zero.
        k = selected ? (*selected > page ? *selected - page : 0) : 0;
        break;
    case Key::PAGE_DOWN:
        k = selected ? std::min(*selected + page, last) : 0;
        break;
    default:
        return Reply::ignored();
    }
    selected = k;
    scroll_into_view(k);
    return Reply::redraw();
}

Reply List::input(const RawEvent& event, EditorState& state) {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    const float px = event.x, py = event.y;
    switch (event.kind) {
    case RawKind::Down: {
        if (bar_shown()) {
            // The thumb is tried before the track, since it lies inside the track's area.
            const Rect th = thumb();
            if (th.x <= px && px < th.x + 5.0f && th.y <= py && py < th.y + th.h) {
                dragging_ = true;
                drag_y_ = py;
                drag_scroll_ = scroll;
                return Reply::redraw();
            }
            const float bx = x + w - 8.0f;
            if (bx - 1.0f <= px && px < bx + 8.0f && y + 3.0f <= py && py < y + h - 3.0f) {
                // A page is one row less than the view, so neighbouring pages overlap by a row.
                float step = visible_height() - ROW;
                if (py < th.y)
                    step = -step;
                scroll = std::fmin(std::fmax(scroll + step, 0.0f), max_scroll());
                return Reply::redraw();
            }
        }
        if (const auto row = row_at(px, py)) {
            pressed_ = selected = *row;
            return Reply::redraw();
        }
        pressed_.reset();
        return Reply::ignored();
    }
    case RawKind::Up: {
        if (dragging_) {
            dragging_ = false;
            return Reply::redraw();
        }
        // Cleared whatever happens next, so a release elsewhere cancels the pick.
        const auto pressed = std::exchange(pressed_, std::nullopt);
        if (!pressed)
            return Reply::ignored();
        const auto row = row_at(px, py);
        if (row && *row == *pressed)
            return on_pick_(*row, state);
        return Reply::ignored();
    }
    case RawKind::Move: {
        if (dragging_) {
            const Rect th = thumb();
            const float travel = (h - 10.0f) - th.h;
            const float o = max_scroll();
            // Measured from where the drag began, so rounding doesn't build up. With travel 60 and
            // overflow 180, moving 10 scrolls 30. The minimum travel of 1 avoids dividing by zero.
            scroll =
                std::fmin(std::fmax(drag_scroll_ + (py - drag_y_) * o / std::fmax(travel, 1.0f), 0.0f), o);
            return Reply::redraw();
        }
        const auto now = row_at(px, py);
        if (now == hover_)
            return Reply::ignored();
        std::vector<Rect> rects;
        // The row left and the row entered both need repainting, so this has to run before
        // `hover_` is overwritten.
        for (const auto row : {hover_, now}) {
            if (!row)
                continue;
            const Rect r = row_box(*row);
            if (r.h > 0.0f)
                rects.push_back(r);
        }
        hover_ = now;
        if (rects.empty())
            return Reply::ignored();
        return Reply::rects(std::move(rects));
    }
    case RawKind::Wheel: {
        // A positive dy scrolls towards the top, one row per unit.
        const float next = std::fmin(std::fmax(scroll - ROW * event.dy, 0.0f), max_scroll());
        if (next == scroll)
            return Reply::ignored();
        scroll = next;
        return Reply::redraw();
    }
    case RawKind::Key:
        return key(event, state);
    default:
        return Reply::ignored();
    }
}

}  // namespace tessaplate
