/*
 * Runs and draws the preset browser: places, presets, a search field, a status line and a footer
 * of buttons. input() sends each kind of event to its handler, which passes on to the lists and
 * the search field what it does not settle itself. A list's callback only notes the picked row in
 * a pick cell; forward() and key() act on it once the list has returned, since acting may replace
 * that list. Menus and dialogs report through the shared cell, which update() reads along with the
 * session before it has the lists rebuilt.
 */
#include "tessaplate/browser_panel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tessaplate-core/input.hpp"
#include "tessaplate-model/preset.hpp"
#include "tessaplate-model/unicode.hpp"
#include "tessaplate/browser_actions.hpp"
#include "tessaplate/dialog.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate {

namespace {

using browser::Entry;
using browser::PlaceRow;
using tessaplate_core::Key;
using tessaplate_core::PointerButton;
using tessaplate_core::RawKind;

using tessaplate_model::unicode::quoted;

Rect grown(const Rect& r, float n) {
    return {r.x - n, r.y - n, r.w + 2 * n, r.h + 2 * n};
}

// The size never goes negative: a row scrolled out of its list comes out with zero width or
// height, which move() tests for.
Rect clipped(const Rect& r, const Rect& to) {
    const float x0 = std::max(r.x, to.x), y0 = std::max(r.y, to.y);
    const float x1 = std::min(r.x + r.w, to.x + to.w), y1 = std::min(r.y + r.h, to.y + to.h);
    return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

bool is_user(const tessaplate::Place& p) {
    return p.kind == tessaplate::Place::Kind::User;
}

// Row i of a list shown at `list` whose rows start 3 px below its top, scrolled by `scroll`.
std::optional<std::size_t> row_in(float py, float top, float scroll, std::size_t count) {
    // floor, not a plain cast, keeps a point just above the first row from landing on row 0, and
    // the negated tests also reject NaN. With top 130 and scroll 27, py = 150 gives 47 / 18 and so
    // row 2.
    const float row = std::floor((py - top + scroll) / 18.0f);
    if (!(row >= 0.0f) || !(row < static_cast<float>(count)))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

}  // namespace

PresetBrowser::PresetBrowser(Rect rect, SharedStore store, std::span<const FactoryPreset> factory,
                             const EditorState& state)
    : seen_(browser::seen(state)), lettering_(Lettering::shared()), rect_(rect) {
    const PresetSession& session = state.preset_session();
    // The shared state lives in a cell of its own because the callbacks of menus and dialogs keep
    // a copy of the pointer.
    shared_ = std::make_shared<SharedCell<browser::Shared>>(std::make_unique<browser::Shared>(
        browser::Shared{std::nullopt, std::nullopt, std::move(store), factory, false}));

    const std::vector<PlaceRow> rows = shared_->borrow()->place_rows();
    const auto shown = [&](const tessaplate::Place& p) {
        return std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& r) {
            return r.kind == PlaceRow::Kind::Place && r.place == p;
        });
    };
    // The place shown first is the session's own; else that of the first entry bearing the
    // session's name; else the first factory category. A place the rows do not contain is replaced
    // by the user root below.
    if (session.place) {
        place_ = *session.place;
    } else if (session.name) {
        const std::vector<Entry> all = shared_->borrow()->all();
        const auto e =
            std::find_if(all.begin(), all.end(), [&](const Entry& x) { return x.name == *session.name; });
        if (e != all.end())
            place_ = e->place;
        else if (!factory.empty())
            place_ = tessaplate::Place::factory(std::string(factory.front().category));
    } else if (!factory.empty()) {
        place_ = tessaplate::Place::factory(std::string(factory.front().category));
    }
    // A place restored from a saved state may name a folder that is gone since.
    if (!shown(place_))
        place_ = tessaplate::Place::user();

    // Submitting does nothing, because key() already filters after every change of the text.
    search_ = std::make_unique<TextField>(search_rect(), "",
                                          [](std::string, EditorState&) { return Reply::ignored(); });
    area_w_ = state.layout().width;
    area_h_ = state.layout().height;
    preset_io_ = session.preset_io;
    rebuild_places();
    rebuild_presets(state);
}

// Null when the editor state has no preset setup, so callers must test the result.
std::unique_ptr<PresetBrowser> browser_for(const EditorState& state) {
    auto setup = state.preset_setup();
    if (!setup)
        return nullptr;
    const Rect r = browser::browser_rect(state.layout().width, state.layout().height);
    return std::make_unique<PresetBrowser>(r, std::move(setup->first), setup->second, state);
}

// ---- model to lists

void PresetBrowser::rebuild_places() {
    // rows_ and the list's labels are filled from the same rows in the same order, so a picked
    // index is valid in both. The old list goes with its scroll position, and the new one is
    // centred on place_.
    rows_ = shared_->borrow()->place_rows();
    std::vector<std::string> labels;
    labels.reserve(rows_.size());
    for (const PlaceRow& row : rows_)
        labels.push_back(browser::place_label(row));
    // The callback holds the cell instead of `this` and does little but note the row: were it to
    // rebuild the places, it would destroy the list that is calling it.
    PickCell pick = places_pick_;
    places_ = std::make_unique<List>(places_rect(), std::move(labels), [pick](std::size_t i, EditorState&) {
        *pick = i;
        return Reply::redraw();
    });
    places_->dim.resize(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == PlaceRow::Kind::Header)
            places_->dim[i] = 1;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == PlaceRow::Kind::Place && rows_[i].place == place_) {
            places_->selected = i;
            places_->scroll = browser::scroll_to_middle(i, rows_.size(), places_rect().h);
            break;
        }
    }
}

// Must run after every change of place_, query_ or the store, as entries_ is a copy and the
// presets column's indices refer to it.
void PresetBrowser::rebuild_presets(const EditorState& state) {
    const std::vector<Entry> all = shared_->borrow()->all();
    entries_ = browser::filter(all, place_, browser::search_key(query_));
    std::vector<std::string> labels;
    labels.reserve(entries_.size());
    for (const Entry& e : entries_)
        labels.push_back(browser::entry_label(e, query_));
    PickCell pick = presets_pick_;
    presets_ = std::make_unique<List>(presets_rect(), std::move(labels), [pick](std::size_t i, EditorState&) {
        *pick = i;
        return Reply::redraw();
    });
    const PresetSession& session = state.preset_session();
    // Selects by the session, not by the last click, and only when that preset is among the
    // filtered entries.
    if (const auto i = browser::current_index(entries_, session.name, session.place)) {
        presets_->selected = *i;
        presets_->scroll = browser::scroll_to_middle(*i, entries_.size(), presets_rect().h);
    }
}

// Text and query go together: key() takes any difference between the field's text and query_ for
// an edit. The caller still has to rebuild the presets.
void PresetBrowser::clear_search() {
    query_.clear();
    search_ = std::make_unique<TextField>(search_rect(), "",
                                          [](std::string, EditorState&) { return Reply::ignored(); });
}

// ---- geometry

Rect PresetBrowser::status_rect() const {
    const float b0 = footer_button(0).x;
    return {rect_.x + 1, rect_.y + rect_.h - 29, b0 - 4 - (rect_.x + 1), 28};
}

// The lists start 27 px below the panel's top and their rows 3 px further down. When scrolled, the
// result may lie outside the list; row_rect() clips it.
float PresetBrowser::row_top(const List& list, std::size_t i) const {
    return rect_.y + 30 + 18.0f * static_cast<float>(i) - list.scroll;
}

// The rows areas span each list's inner width, less the scroll bar's column while the bar shows,
// so a press on the bar scrolls instead of arming a drag.
std::optional<std::size_t> PresetBrowser::places_row_at(float px, float py) const {
    const float right = places_->bar_shown() ? rect_.x + pw() + 4 - 9 : rect_.x + pw() + 3;
    // The height limits leave out the 3 px above and below the rows, so a row half scrolled away
    // is hit only where it shows.
    if (!(rect_.x + 5 <= px && px < right && rect_.y + 30 <= py && py < rect_.y + rect_.h - 32))
        return std::nullopt;
    return row_in(py, rect_.y + 30, places_->scroll, rows_.size());
}

std::optional<std::size_t> PresetBrowser::presets_row_at(float px, float py) const {
    const float right = presets_->bar_shown() ? rect_.x + rect_.w - 4 - 9 : rect_.x + rect_.w - 5;
    if (!(rect_.x + pw() + 9 <= px && px < right && rect_.y + 30 <= py && py < rect_.y + rect_.h - 32)) {
        return std::nullopt;
    }
    return row_in(py, rect_.y + 30, presets_->scroll, entries_.size());
}

Rect PresetBrowser::row_rect(const List& list, std::size_t row) const {
    const Rect lr = list.rect();
    const Rect r{lr.x + 1, row_top(list, row), lr.w - 2, 18};
    return clipped(r, {lr.x + 1, lr.y + 3, lr.w - 2, lr.h - 6});
}

// The order here is the index footer_button() takes, and the texts are what footer_action()
// compares with, so a label must change in both places.
std::vector<std::string> PresetBrowser::footer_labels() const {
    std::vector<std::string> labels;
    if (preset_io_) {
        labels.insert(labels.end(), {"Export", "Import"});
        if (preset_io_->can_share())
            labels.emplace_back("Share");
    }
    labels.insert(labels.end(), {"Random", "Init", "Save", "Save As\u2026"});
    return labels;
}

// Buttons are packed from the right: each takes its text plus 16, and a gap of 4. Widths 56, 36,
// 46 and 66 sum to 220 with gaps; in a panel 520 wide g is 1 and button 2 starts 50 + 70 + 1 px
// from the right edge. When the sum does not fit, g shrinks widths and gaps alike. `index` must be
// below the label count, as at() throws.
Rect PresetBrowser::footer_button(std::size_t index) const {
    const std::vector<std::string> labels = footer_labels();
    std::vector<float> widths;
    float sum = 0;
    for (const std::string& l : labels) {
        widths.push_back(dialog::text_width(lettering_, l, 1.0f) + 16.0f);
        sum += widths.back() + 4.0f;
    }
    const float g = std::min((rect_.w - 6.0f) / sum, 1.0f);
    float tail = 0;
    for (std::size_t k = index; k < widths.size(); ++k)
        tail += (widths[k] + 4.0f) * g;
    return {std::round(rect_.x + rect_.w - 1 - tail), rect_.y + rect_.h - 25,
            std::floor(g * widths.at(index)), 20};
}

// 42 is the height of a two-row menu (2 x 18 + 6), so its lower edge meets the button's top.
Rect PresetBrowser::export_menu_rect() const {
    const Rect b = footer_button(0);
    return browser::menu_rect(b.x, b.y - 42.0f, 2, area_w_, area_h_);
}

// Centred on the pointer's height and 10 px to its right, held inside the right, upper and lower
// borders.
std::optional<Rect> PresetBrowser::ghost_rect(std::size_t entry, float px, float py) const {
    if (entry >= entries_.size())
        return std::nullopt;
    const float w = dialog::text_width(lettering_, entries_[entry].name, 1.0f) + 12.0f;
    const float left = std::min(px + 10.0f, rect_.x + rect_.w - 1 - w);
    const float top = std::clamp(py - 9.0f, rect_.y + 1, rect_.y + rect_.h - 19);
    return Rect{left, top, w, 18};
}

// Nothing for headings, the new-folder row, factory categories and the place the preset is already
// in. In the result an empty folder means the user root.
std::optional<PresetBrowser::DropTarget> PresetBrowser::drop_target(std::size_t entry, float px,
                                                                    float py) const {
    if (entry >= entries_.size())
        return std::nullopt;
    const auto row = places_row_at(px, py);
    if (!row)
        return std::nullopt;
    const PlaceRow& r = rows_[*row];
    if (r.kind != PlaceRow::Kind::Place || !is_user(r.place) || r.place == entries_[entry].place)
        return std::nullopt;
    return DropTarget{*row, r.place.text};
}

// Has to cover all that draw() paints for a drag at this point; move() repaints both the old and
// the new position from it.
std::vector<Rect> PresetBrowser::drag_rects(std::size_t entry, float px, float py) const {
    std::vector<Rect> out;
    if (const auto g = ghost_rect(entry, px, py))
        out.push_back(grown(*g, 2));
    if (const auto t = drop_target(entry, px, py)) {
        out.push_back(grown({rect_.x + 5, row_top(*places_, t->row), pw() - 2, 18}, 2));
    }
    return out;
}

std::optional<Rect> PresetBrowser::opaque() const {
    if (rect_.w > 6 && rect_.h > 6)
        return Rect{rect_.x + 3, rect_.y + 3, rect_.w - 6, rect_.h - 6};
    return std::nullopt;
}

// ---- drawing

void PresetBrowser::draw_label(const PixmapMut& pixmap, std::string_view text, const Rect& box, Rgba colour,
                               float x, const Transform& transform) const {
    const auto m = dialog::metrics(lettering_);
    // Centres the text by its metrics, with descent counted as negative: ascent 10 and descent -3
    // put the baseline 3.5 below the middle, which leaves 6.5 above and 6.5 below.
    const float baseline = box.y + box.h / 2 + (m.ascent + m.descent) / 2;
    dialog::draw_text(lettering_, pixmap, text, colour, transform, x, baseline,
                      tessaplate_text::Clip{box.x, box.y, box.x + box.w, box.y + box.h});
}

void PresetBrowser::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float hair = 1.0f / dialog::scale_of(transform);
    dialog::fill_rounded(pixmap, rect_, dialog::slot(0), transform);

    search_->draw(pixmap, transform);
    if (search_->text().empty())
        draw_label(pixmap, "Search", search_rect(), dialog::slot(3), rect_.x + 13, transform);
    draw_close(pixmap, close_box(), close_hover_, transform);

    places_->draw(pixmap, transform);
    presets_->draw(pixmap, transform);

    if (!drag_.active) {
        // Hover indices outlive a rebuild of the lists, hence the test against the current size.
        if (presets_hover_ && *presets_hover_ < entries_.size() && is_user(entries_[*presets_hover_].place)) {
            // The same right edge press() hands to in_menu_zone(), so the dots and the zone that
            // answers for them must move together.
            const float right = rect_.x + rect_.w - 5;
            dialog::dots(pixmap, dialog::slot(2), right - 30 + 11, row_top(*presets_, *presets_hover_) + 9,
                         transform);
        }
        if (places_hover_ && *places_hover_ < rows_.size() && rows_[*places_hover_].is_named_folder()) {
            const float right = rect_.x + pw() + 3;
            dialog::dots(pixmap, dialog::slot(2), right - 30 + 11, row_top(*places_, *places_hover_) + 9,
                         transform);
        }
    }

    if (const std::optional<std::string> status = status_line())
        draw_label(pixmap, *status, status_rect(), dialog::slot(2), rect_.x + 7, transform);

    const std::vector<std::string> labels = footer_labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect b = footer_button(i);
        if (footer_hover_ == i)
            dialog::fill_rounded(pixmap, b, dialog::slot(5), transform);
        dialog::outline_in(pixmap, b, dialog::slot(1), hair, transform);
        const float lw = dialog::text_width(lettering_, labels[i], dialog::scale_of(transform));
        draw_label(pixmap, labels[i], b, dialog::slot(2), b.x + b.w / 2 - lw / 2, transform);
    }

    // Drawn after the lists and the footer so that the ghost lies on top of them. drop_target()
    // gets the stored position, so the outlined row is the one release() will use.
    if (drag_.active) {
        if (const auto t = drop_target(drag_.entry, drag_.x, drag_.y)) {
            dialog::outline_in(pixmap, {rect_.x + 5, row_top(*places_, t->row), pw() - 2, 18},
                               Rgba{226, 38, 46, 255}, 2.0f, transform);
        }
        if (const auto g = ghost_rect(drag_.entry, drag_.x, drag_.y)) {
            dialog::fill_rounded(pixmap, *g, dialog::slot(0), transform);
            dialog::outline_in(pixmap, *g, dialog::slot(1), hair, transform);
            draw_label(pixmap, entries_[drag_.entry].name, *g, dialog::slot(2), g->x + 6, transform);
        }
    }
    dialog::outline_in(pixmap, rect_, dialog::slot(1), hair, transform);
}

std::optional<std::string> PresetBrowser::status_line() const {
    const auto s = shared_->borrow();
    // A message of the browser's own hides a problem reported by the store.
    if (s->status)
        return s->status;
    return s->store.problem();
}

CursorKind PresetBrowser::cursor(float px, float py) const {
    return places_row_at(px, py) || presets_row_at(px, py) ? CursorKind::PointingHand : CursorKind::Arrow;
}

// ---- input

Reply PresetBrowser::input(const RawEvent& event, EditorState& state) {
    switch (event.kind) {
    case RawKind::Down:
        return press(event, state);
    case RawKind::Up:
        return release(event, state);
    case RawKind::Move:
        return move(event, state);
    case RawKind::Wheel:
        return forward(event, state);
    case RawKind::Key:
        return key(event, state);
    default:
        return Reply::ignored();
    }
}

Reply PresetBrowser::press(const RawEvent& event, EditorState& state) {
    const float px = event.x, py = event.y;
    // The tests run from the special to the general: close box, search, footer, row menus, and
    // only then the lists.
    if (close_target().contains(px, py))
        return Reply::close();
    if (search_rect().contains(px, py))
        return search_->input(event, state);
    const std::vector<std::string> labels = footer_labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (footer_button(i).contains(px, py))
            return footer_action(labels[i], state);
    }

    const auto preset_row = presets_row_at(px, py);
    const auto place_row = places_row_at(px, py);
    const bool user_preset = preset_row && is_user(entries_[*preset_row].place);
    const bool named_folder = place_row && rows_[*place_row].is_named_folder();
    if (event.button.kind == PointerButton::Secondary) {
        if (user_preset)
            return open_row_menu(px, py, true, *preset_row, state);
        if (named_folder)
            return open_row_menu(px, py, false, *place_row, state);
        return Reply::redraw();
    }
    if (user_preset && in_menu_zone(px, rect_.x + rect_.w - 5))
        return open_row_menu(px, py, true, *preset_row, state);
    if (named_folder && in_menu_zone(px, rect_.x + pw() + 3))
        return open_row_menu(px, py, false, *place_row, state);

    // Only user presets can be dragged. The press merely arms the drag; move() starts it.
    if (user_preset) {
        press_ = {true, *preset_row, px, py};
    } else {
        press_.armed = false;
    }
    return forward(event, state);
}

// `row` must be valid for its column, and a places row must be a named folder, because its text is
// dereferenced unchecked; press() sees to both.
Reply PresetBrowser::open_row_menu(float px, float py, bool presets_column, std::size_t row, EditorState&) {
    const Rect confirm = browser::confirm_rect(rect_, area_w_, area_h_);
    if (presets_column) {
        const Entry& e = entries_[row];
        const Rect rename{rect_.x + pw() + 9, row_top(*presets_, row), rect_.w - pw() - 14, 18};
        return Reply::open(browser::preset_menu(shared_, px, py, PresetPath(e.place.text, e.name), e.place,
                                                rename, confirm, area_w_, area_h_));
    }
    const std::string folder = *rows_[row].place.text;
    const Rect rename{rect_.x + 5, row_top(*places_, row), pw() - 2, 18};
    return Reply::open(browser::folder_menu(shared_, px, py, folder, rename, rows_[row].place == place_,
                                            confirm, area_w_, area_h_));
}

Reply PresetBrowser::release(const RawEvent& event, EditorState& state) {
    // Cleared before anything else, so every way out leaves no drag behind.
    press_.armed = false;
    const Drag drag = std::exchange(drag_, Drag{});
    if (drag.active) {
        // Uses the last position move() stored, for which the outline was drawn, not the position
        // of this event.
        const auto target = drop_target(drag.entry, drag.x, drag.y);
        if (!target)
            return Reply::redraw();
        const Entry e = entries_[drag.entry];
        {
            // The inner block ends this borrow before the rebuilds below borrow the cell again.
            auto s = shared_->borrow_mut();
            const Status moved = s->store.move_to(PresetPath(e.place.text, e.name), target->folder);
            if (moved) {
                PresetSession& session = state.preset_session();
                if (session.place == e.place && session.name == e.name) {
                    session.place = tessaplate::Place::user(target->folder);
                }
                // The shown place follows the preset to its new folder, so that the rebuilt list
                // still contains it.
                place_ = tessaplate::Place::user(target->folder);
                s->status.reset();
            } else {
                s->status = moved.error();
            }
        }
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    (void)search_->input(event, state);
    // Like the search field just before, the lists get the release wherever it happens, so a drag
    // begun in one of them can end outside it.
    return forward(event, state);
}

Reply PresetBrowser::move(const RawEvent& event, EditorState& state) {
    const float px = event.x, py = event.y;
    // A drag starts once the pointer is more than 4 px from the press: 3 across and 4 down make 5
    // and start it, 2 and 3 make 3.6 and do not. Once active it goes on even back near the start.
    if (press_.armed && (drag_.active || std::hypot(px - press_.x, py - press_.y) > 4.0f)) {
        std::vector<Rect> rects;
        if (drag_.active) {
            // The rectangles of the old position, taken before drag_ is overwritten; without them
            // the old ghost would stay on screen.
            rects = drag_rects(drag_.entry, drag_.x, drag_.y);
        } else {
            // The hovered rows lose their menu dots while the drag lasts.
            if (places_hover_)
                rects.push_back(row_rect(*places_, *places_hover_));
            if (presets_hover_)
                rects.push_back(row_rect(*presets_, *presets_hover_));
        }
        drag_ = {true, press_.entry, px, py};
        for (const Rect& r : drag_rects(drag_.entry, px, py))
            rects.push_back(r);
        std::erase_if(rects, [](const Rect& r) { return !(r.w > 0 && r.h > 0); });
        return rects.empty() ? Reply::ignored() : Reply::rects(std::move(rects));
    }

    std::vector<Rect> rects;
    const bool close_now = close_target().contains(px, py);
    if (close_now != close_hover_)
        rects.push_back(close_target());
    close_hover_ = close_now;

    const auto hover_rows = [&](std::optional<std::size_t>& hover, std::optional<std::size_t> now,
                                const List& list) {
        if (now == hover)
            return;
        // Both the row left and the row entered need repainting, since the menu dots move from one
        // to the other.
        for (const auto& row : {hover, now}) {
            if (!row)
                continue;
            const Rect r = row_rect(list, *row);
            if (r.w > 0 && r.h > 0)
                rects.push_back(r);
        }
        hover = now;
    };
    hover_rows(places_hover_, places_row_at(px, py), *places_);
    hover_rows(presets_hover_, presets_row_at(px, py), *presets_);

    std::optional<std::size_t> footer_now;
    const std::size_t buttons = footer_labels().size();
    for (std::size_t i = 0; i < buttons; ++i) {
        if (footer_button(i).contains(px, py)) {
            footer_now = i;
            break;
        }
    }
    if (footer_now != footer_hover_) {
        if (footer_hover_)
            rects.push_back(footer_button(*footer_hover_));
        if (footer_now)
            rects.push_back(footer_button(*footer_now));
        footer_hover_ = footer_now;
    }

    Reply reply = rects.empty() ? Reply::ignored() : Reply::rects(std::move(rects));
    // The search field and the lists get the move whatever was hovered, and their replies are
    // joined with the hover repaint.
    reply = std::move(reply).and_(search_->input(event, state));
    return std::move(reply).and_(forward(event, state));
}

Reply PresetBrowser::key(const RawEvent& event, EditorState& state) {
    if (!event.pressed)
        return Reply::ignored();
    const std::uint32_t k = event.key.value;
    // These keys steer the presets list even while a search is being typed; all others go to the
    // search field.
    if (k == Key::ENTER || k == Key::ARROW_UP || k == Key::ARROW_DOWN || k == Key::PAGE_UP ||
        k == Key::PAGE_DOWN) {
        Reply reply = presets_->input(event, state);
        if (const auto i = std::exchange(*presets_pick_, std::nullopt))
            return load(*i, state);
        return reply;
    }
    Reply reply = search_->input(event, state);
    // Comparing with query_ shows whether the key changed the text; a mere caret move leaves the
    // entries and their scroll alone.
    if (search_->text() != query_) {
        query_ = search_->text();
        rebuild_presets(state);
        return Reply::redraw();
    }
    return reply;
}

Reply PresetBrowser::forward(const RawEvent& event, EditorState& state) {
    const float px = event.x, py = event.y;
    const float top = rect_.y + 27, bottom = rect_.y + rect_.h - 29;
    const bool in_places = rect_.x + 4 <= px && px < rect_.x + pw() + 4 && top <= py && py < bottom;
    const bool in_presets =
        rect_.x + pw() + 8 <= px && px < rect_.x + rect_.w - 4 && top <= py && py < bottom;
    // Presses and wheel turns go to the list under the pointer; other events go to both, so a list
    // can notice that the pointer left it or let go.
    const bool pointed = event.kind == RawKind::Down || event.kind == RawKind::Wheel;

    Reply reply = Reply::ignored();
    if (!pointed || in_places)
        reply = std::move(reply).and_(places_->input(event, state));
    if (!pointed || in_presets)
        reply = std::move(reply).and_(presets_->input(event, state));

    // exchange empties the cell, so a pick acts once. By now the list's input() has returned and
    // the list may be replaced.
    if (const auto i = std::exchange(*places_pick_, std::nullopt)) {
        if (*i >= rows_.size() || rows_[*i].kind == PlaceRow::Kind::Header) {
            rebuild_places();  // a header is not a place: the shown one stays selected
            return Reply::redraw();
        }
        if (rows_[*i].kind == PlaceRow::Kind::NewFolder)
            return new_folder(state);
        place_ = rows_[*i].place;
        // The search has to go, because filter() ignores the place while there is a key.
        clear_search();
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    if (const auto i = std::exchange(*presets_pick_, std::nullopt))
        return load(*i, state);
    return reply;
}

// Reads and parses before touching the editor state, so that a failure leaves the current sound as
// it is and only sets a message.
Reply PresetBrowser::load(std::size_t i, EditorState& state) {
    if (i >= entries_.size())
        return Reply::ignored();
    const Entry e = entries_[i];
    std::optional<std::string> text;
    if (e.place.kind == tessaplate::Place::Kind::Factory) {
        for (const FactoryPreset& row : shared_->borrow()->factory) {
            if (row.category == *e.place.text && row.name == e.name) {
                text = std::string(row.text);
                break;
            }
        }
    } else {
        text = shared_->borrow()->store.read(PresetPath(e.place.text, e.name));
    }
    if (!text) {
        say(*shared_->borrow_mut(), quoted(e.name) + " has gone");
        return Reply::redraw();
    }
    auto parsed = tessaplate_model::Preset::parse(*text);
    if (!parsed) {
        say(*shared_->borrow_mut(), quoted(e.name) + ": " + parsed.error());
        return Reply::redraw();
    }
    tessaplate_model::Preset preset = std::move(parsed).value();
    // The entry's name wins over whatever name the text itself carries.
    preset.name = e.name;
    state.load_preset(preset);
    // Later renames, moves and deletes compare with this place to tell whether they concern the
    // loaded preset.
    state.preset_session().place = e.place;
    say(*shared_->borrow_mut(), std::nullopt);
    return Reply::redraw();
}

Reply PresetBrowser::footer_action(const std::string& label, EditorState& state) {
    if (label == "Save As\u2026")
        return save_as(state);
    if (label == "Random") {
        state.randomise_preset();
        say(*shared_->borrow_mut(), std::nullopt);
        return Reply::redraw();
    }
    if (label == "Init") {
        state.init_preset();
        say(*shared_->borrow_mut(), std::nullopt);
        return Reply::redraw();
    }
    if (label == "Save") {
        const SaveOutcome saved = state.save_preset_in_place();
        switch (saved.kind) {
        case SaveOutcome::Kind::Saved:
            // The flash reaches the status line through update(), while the failure below is
            // written there directly.
            state.flash_preset("Saved " + quoted(state.preset_session().name.value_or("")));
            return Reply::redraw();
        case SaveOutcome::Kind::NeedsSaveAs:
            return save_as(state);
        case SaveOutcome::Kind::Failed:
            say(*shared_->borrow_mut(), saved.message);
            return Reply::redraw();
        }
    }
    if (label == "Export")
        return Reply::open(browser::export_menu(shared_, preset_io_, export_menu_rect()));
    if (label == "Import") {
        if (preset_io_)
            preset_io_->import_();
        return Reply::redraw();
    }
    if (label == "Share") {
        if (!preset_io_)
            return Reply::ignored();
        const Status shared = preset_io_->share(state.current_preset_text().second);
        say(*shared_->borrow_mut(), shared ? std::optional<std::string>("Link copied") : shared.error());
        return Reply::redraw();
    }
    return Reply::ignored();
}

Reply PresetBrowser::save_as(EditorState& state) {
    // Proposes the shown folder; a factory category or the root gives no proposal.
    std::optional<std::string> proposed;
    if (is_user(place_) && place_.text)
        proposed = place_.text;
    auto dialog = save_as_dialog(state, rect_, std::move(proposed));
    if (!dialog)
        return Reply::ignored();
    return Reply::open(std::move(dialog));
}

// The folder is made first, under a name the store picks, and the rename field is then opened over
// its row.
Reply PresetBrowser::new_folder(EditorState& state) {
    Result<std::string> made = shared_->borrow_mut()->store.create_folder();
    if (!made) {
        say(*shared_->borrow_mut(), made.error());
        rebuild_places();
        return Reply::redraw();
    }
    const std::string name = *made;
    say(*shared_->borrow_mut(), std::nullopt);
    place_ = tessaplate::Place::user(name);
    clear_search();
    rebuild_places();
    rebuild_presets(state);
    // Looked up after the rebuild, since row_top() needs the new order and the new list's scroll.
    std::size_t row = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == PlaceRow::Kind::Place && rows_[i].place == place_) {
            row = i;
            break;
        }
    }
    const Rect rename{rect_.x + 5, row_top(*places_, row), pw() - 2, 18};
    // With `true` the browser stays on the folder under its new name.
    return Reply::open(browser::folder_rename(shared_, rename, name, true));
}

// ---- following the session

Repaint PresetBrowser::update(const EditorState& state) {
    const browser::Seen now = browser::seen(state);
    const bool differs = now != seen_;
    if (differs) {
        if (now.flash != seen_.flash) {
            auto s = shared_->borrow_mut();
            if (now.flash) {
                s->status = now.flash;
            } else if (s->status == seen_.flash) {
                // Only the expired flash itself leaves the status line; a newer message stays.
                s->status.reset();
            }
        }
        seen_ = now;
    }
    // Taken before the test below, so the flag is used up even when the session differs as well.
    const bool changed = std::exchange(shared_->borrow_mut()->changed, false);
    if (!differs && !changed)
        return Repaint::none();

    // A wish left by a rename or a move, honoured once; the check that follows catches a shown
    // place that was deleted or renamed away.
    if (auto show = std::exchange(shared_->borrow_mut()->show_place, std::nullopt))
        place_ = std::move(*show);
    const std::vector<PlaceRow> rows = shared_->borrow()->place_rows();
    const bool present = std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& r) {
        return r.kind == PlaceRow::Kind::Place && r.place == place_;
    });
    if (!present)
        place_ = tessaplate::Place::user();
    rebuild_places();
    rebuild_presets(state);
    return Repaint::whole();
}

}  // namespace tessaplate
