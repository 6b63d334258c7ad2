/*
 * Runs the dialog that asks for a preset's name and folder and passes them to a save callback. The
 * name comes from typing in the field or from a prompt that poll opens and reads; the folder comes
 * from a list opened as a separate panel, which writes to a cell shared with the dialog. Enter,
 * the Save button and a prompt answer all end in save. A refused save leaves the dialog open with
 * its message.
 */
#include "tessaplate/save_as.hpp"

#include <algorithm>
#include <cmath>

namespace tessaplate {

using tessaplate_core::Key;
using tessaplate_core::RawKind;

namespace {
// Shown for presets without a folder. It is only a label: choosing it clears the folder and does
// not store this text.
constexpr std::string_view ROOT_NAME = "Uncategorised";
}

// The name field starts 62 in, to the right of its label, and ends 10 before the edge, hence the
// 72 taken from the width. drawn_folder_ is read from the cell because the folder argument has
// been moved from by then.
SaveAs::SaveAs(Rect rect, std::string_view proposed_name, std::optional<std::string> folder,
               std::vector<std::string> folders, float area_w, float area_h, Save save)
    : name_(Rect{rect.x + 62.0f, rect.y + 10.0f, rect.w - 72.0f, 20.0f}, proposed_name,
            [](std::string, EditorState&) { return Reply::ignored(); }),
      folders_(std::move(folders)), folder_(std::make_shared<std::optional<std::string>>(std::move(folder))),
      save_(std::move(save)), lettering_(Lettering::shared()), rect_(rect), area_w_(area_w), area_h_(area_h),
      drawn_folder_(*folder_) {
    name_.title = "Save Preset As";
}

Rect SaveAs::button_rect(int index) const {
    return dialog::button_rect(rect_, index);
}

std::optional<int> SaveAs::button_at(float px, float py) const {
    return dialog::button_at(rect_, px, py);
}

CursorKind SaveAs::cursor(float px, float py) const {
    return button_at(px, py) ? CursorKind::PointingHand : CursorKind::Arrow;
}

std::optional<Rect> SaveAs::opaque() const {
    return dialog::opaque_inside(rect_);
}

// The callback returns either a reply to pass on or an error text, which is kept for draw to show.
Reply SaveAs::save(EditorState& state) {
    Outcome outcome = save_(name_.text(), *folder_, state);
    if (auto* reply = std::get_if<Reply>(&outcome))
        return std::move(*reply);
    error_ = std::move(std::get<std::string>(outcome));
    return Reply::redraw();
}

std::unique_ptr<List> SaveAs::folder_list() const {
    std::vector<std::string> items;
    items.reserve(folders_.size() + 1);
    items.emplace_back(ROOT_NAME);
    items.insert(items.end(), folders_.begin(), folders_.end());
    const std::size_t n = items.size();

    // Shows at most eight rows, plus 6 for the list's border space; longer lists scroll.
    const float k = static_cast<float>(std::min<std::size_t>(n, 8)) * List::ROW + 6.0f;
    const float below = rect_.y + 59.0f;
    // Opens just below the folder box if that leaves 2 free at the bottom of the area, otherwise
    // above it, but no higher than 2. With y at 100, k at 150 and an area 300 high, 159 + 150
    // passes 298, and 137 - 150 is negative, so top is 2.
    const float top = below + k <= area_h_ - 2.0f ? below : std::fmax(rect_.y + 37.0f - k, 2.0f);

    // Row 0 is the root, so folder i sits at row i + 1. A folder missing from the list selects the
    // root row but stays chosen until a row is picked.
    std::size_t row = 0;
    if (*folder_) {
        const auto it = std::find(folders_.begin(), folders_.end(), **folder_);
        if (it != folders_.end())
            row = static_cast<std::size_t>(it - folders_.begin()) + 1;
    }

    // The callback holds the shared cell and its own copy of the folders, not a pointer to this
    // dialog.
    auto list = std::make_unique<List>(Rect{rect_.x + 62.0f, top, rect_.w - 72.0f, k}, std::move(items),
                                       [cell = folder_, folders = folders_](std::size_t r, EditorState&) {
                                           if (r == 0) {
                                               cell->reset();
                                           } else if (r - 1 < folders.size()) {
                                               *cell = folders[r - 1];
                                           }
                                           return Reply::close();
                                       });
    const float v = k - 6.0f;
    list->selected = row;
    // Centres the selected row, held between the top and the last full view. If ROW were 20, with
    // twelve rows and v at 160, row 6 would scroll to 120 - 70 = 50, and row 11 would want 150 but
    // stop at 240 - 160 = 80.
    list->scroll = std::fmin(std::fmax(0.0f, List::ROW * static_cast<float>(row) - (v - List::ROW) / 2.0f),
                             std::fmax(0.0f, List::ROW * static_cast<float>(n) - v));
    return list;
}

Reply SaveAs::input(const RawEvent& event, EditorState& state) {
    const float px = event.x, py = event.y;
    const float x = rect_.x, y = rect_.y, w = rect_.w;
    switch (event.kind) {
    case RawKind::Down:
        if (x + 62.0f <= px && px < x + w - 10.0f && y + 10.0f <= py && py < y + 30.0f) {
            // Where the name is asked for by a prompt, a press asks again, which is how a
            // cancelled prompt is reopened.
            if (name_.asked()) {
                name_.ask(state);
                return Reply::redraw();
            }
            return name_.input(event, state);
        }
        if (x + 62.0f <= px && px < x + w - 10.0f && y + 38.0f <= py && py < y + 58.0f)
            return Reply::open(folder_list());
        // Button 0 is Cancel and button 1 is Save, as drawn below.
        if (const auto b = button_at(px, py))
            return *b == 0 ? Reply::close() : save(state);
        return Reply::redraw();
    case RawKind::Up:
        return name_.input(event, state);
    case RawKind::Move: {
        const auto now = button_at(px, py);
        // The field sees each move, wherever the pointer is, and its reply is merged with the
        // repaint of the buttons.
        Reply field = name_.input(event, state);
        if (now == hover_)
            return std::move(field).and_(Reply::ignored());
        std::vector<Rect> rects;
        // Both the button left and the button entered need repainting, as either may change its
        // highlight.
        if (hover_)
            rects.push_back(button_rect(*hover_));
        if (now)
            rects.push_back(button_rect(*now));
        hover_ = now;
        return Reply::rects(std::move(rects)).and_(std::move(field));
    }
    case RawKind::Key:
        // Enter is caught before the name field can see it; its release still goes to the field.
        if (event.pressed && event.key.value == Key::ENTER)
            return save(state);
        return name_.input(event, state);
    default:
        return Reply::ignored();
    }
}

// Asks for the name until a prompt has been opened once, then looks for its answer at each poll.
// If ask reports false, the name is left to the field.
Reply SaveAs::poll(EditorState& state) {
    if (!prompted_) {
        if (!name_.ask(state))
            return Reply::ignored();
        prompted_ = true;
    }
    auto answer = name_.take_answer();
    if (!answer)
        return Reply::ignored();
    if (!answer->text)
        return Reply::ignored();  // cancelled: a press in the name field asks again
    // The answer is put in the field first because save reads the name from there, and a refused
    // name stays visible.
    name_.set_text(*answer->text);
    return save(state);
}

// Compares the shared cell with the folder last seen here, since the list changes the cell without
// telling the dialog.
Repaint SaveAs::update(const EditorState&) {
    // The folder list sets the choice and closes; the box shows the new choice at once.
    if (*folder_ == drawn_folder_)
        return Repaint::none();
    drawn_folder_ = *folder_;
    return Repaint::rects({folder_box()});
}

void SaveAs::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float s = dialog::scale_of(transform);
    const float x = rect_.x, y = rect_.y, w = rect_.w;
    dialog::fill_rounded(pixmap, rect_, dialog::slot(0), transform);
    // One device pixel wide at any scale.
    dialog::outline_in(pixmap, rect_, dialog::slot(1), 1.0f / s, transform);

    dialog::label(lettering_, pixmap, "Name", Rect{x + 10.0f, y + 10.0f, 52.0f, 20.0f}, x + 10.0f,
                  dialog::slot(3), transform);
    name_.draw(pixmap, transform);

    const Rect box = folder_box();
    dialog::label(lettering_, pixmap, "Folder", Rect{x + 10.0f, y + 38.0f, 52.0f, 20.0f}, x + 10.0f,
                  dialog::slot(3), transform);
    dialog::outline_in(pixmap, box, dialog::slot(1), 1.0f / s, transform);
    const std::string_view shown = *folder_ ? std::string_view(**folder_) : ROOT_NAME;
    dialog::label(lettering_, pixmap, shown, box, box.x + 6.0f, dialog::slot(2), transform);
    const float cx = x + w - 20.0f, cy = y + 48.0f;
    dialog::chevron(pixmap, cx - 3.0f, cy - 1.5f, cx, cy + 1.5f, cx + 3.0f, dialog::slot(3), 1.2f, transform);

    if (error_)
        dialog::label(lettering_, pixmap, *error_, message_line(), x + 10.0f, dialog::slot(2), transform);
    // hover_ is empty when the pointer is on neither button, and then matches neither index.
    dialog::button(lettering_, pixmap, "Cancel", button_rect(0), hover_ == 0, false, transform);
    dialog::button(lettering_, pixmap, "Save", button_rect(1), hover_ == 1, true, transform);
}

}  // namespace tessaplate
