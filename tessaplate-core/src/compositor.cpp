/*
 * Draws the editor frame by repainting the rectangles that changed. Setters change what is shown
 * and add physical rectangles to a shared damage list; render() takes that list, composes each
 * rectangle in a scratch buffer and copies the result into the target. Layers go down in a fixed
 * order: faceplate, crops of the shown pages, controls, badge, overlays, top overlay. Page crops
 * are cut when first needed and kept until the scale changes or the asset store they depend on
 * moves on. The target must still hold the previous frame, since pixels outside the damage are
 * left as they are.
 */
#include "tessaplate-core/compositor.hpp"

#include <algorithm>
#include <cstring>

#include "tessaplate-core/dot_text.hpp"
#include "tessaplate-core/stop.hpp"

namespace tessaplate_core {

namespace {

constexpr Rgba BADGE_BACKGROUND{0, 0, 0, 200};
constexpr Rgba BADGE_TEXT{230, 230, 230, 255};
constexpr float BADGE_DOT = 1.5f;
// The text starts 3 pixels below the top, so 13.5 leaves room for five dots (7.5) and an equal
// margin beneath.
constexpr float BADGE_HEIGHT = 13.5f;

// Copies `area` (frame coordinates) from a pixmap whose top-left pixel sits at (from_x, from_y) of
// the frame into one whose top-left pixel sits at (to_x, to_y); both must hold the whole area.
void copy_area(const std::uint8_t* from, std::size_t from_stride, std::int64_t from_x, std::int64_t from_y,
               std::uint8_t* to, std::size_t to_stride, std::int64_t to_x, std::int64_t to_y,
               const PixelRect& area) {
    const std::size_t bytes = std::size_t{area.w} * 4;
    for (std::uint32_t row = 0; row < area.h; ++row) {
        // Offsets are relative to each buffer's own corner: with area.x 12 and from_x 10 the copy
        // starts 8 bytes into the row. An area beginning before that corner would make the
        // difference negative, and the cast would turn it into a huge offset.
        const auto fy = static_cast<std::size_t>(area.y - from_y + row);
        const auto ty = static_cast<std::size_t>(area.y - to_y + row);
        std::memcpy(to + ty * to_stride + static_cast<std::size_t>(area.x - to_x) * 4,
                    from + fy * from_stride + static_cast<std::size_t>(area.x - from_x) * 4, bytes);
    }
}

}  // namespace

BadgeGeometry BadgeGeometry::of(std::string_view text, float layout_height) {
    const std::size_t n = text::char_count(text);
    // Four dots per character less the gap after the last, plus 3 pixels at each side: four
    // characters give 6 + 15 x 1.5 = 28.5. Empty text is handled apart because the formula would
    // give 4.5, less than the two margins.
    const float w = n == 0 ? 6.0f : 6.0f + (4.0f * static_cast<float>(n) - 1.0f) * BADGE_DOT;
    const float y = layout_height - 4.0f - BADGE_HEIGHT;
    return {Rect{4.0f, y, w, BADGE_HEIGHT}, 7.0f, y + 3.0f};
}

Compositor Compositor::with_widgets(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets) {
    return Compositor(layout, std::move(widgets));
}

// Keeps a pointer to the layout, which must outlive the compositor, and takes over the widgets;
// widget i draws control i. Each group starts on page 0 without crops, and the whole frame is
// damaged so the first render draws everything.
Compositor::Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets)
    : layout_(&layout), widgets_(std::move(widgets)) {
    if (widgets_.size() != layout.controls.size()) {
        stop("one widget per control is required (" + std::to_string(widgets_.size()) + " widgets for " +
             std::to_string(layout.controls.size()) + " controls)");
    }
    shown_.assign(layout.page_groups.size(), 0);
    crops_.resize(layout.page_groups.size());
    for (std::size_t g = 0; g < crops_.size(); ++g)
        crops_[g].resize(layout.page_groups[g].pages.size());
    recompute_frame();
}

// Order matters: the regions are clipped to the new frame size, and the full damage covers it.
// regions_ gets one entry per page group, empty when off the frame, so its indexes match shown_
// and crops_.
void Compositor::recompute_frame() {
    const PhysicalSize f = physical_size(layout_->width, layout_->height, scale_);
    frame_w_ = f.width;
    frame_h_ = f.height;
    regions_.clear();
    for (const PageGroup& g : layout_->page_groups) {
        const PixelRect r = physical(g.region).clipped(frame_w_, frame_h_);
        regions_.push_back(r.empty() ? std::nullopt : std::optional<PixelRect>(r));
    }
    damage_all();
}

// Clips to the frame and ignores what falls outside. A rect inside a listed one adds nothing, and
// listed ones inside the new rect are dropped, so the same pixels are not composed again for them.
// Rects that merely overlap both stay.
void Compositor::damage(const PixelRect& rect) {
    const PixelRect r = rect.clipped(frame_w_, frame_h_);
    if (r.empty())
        return;
    for (const PixelRect& d : damage_) {
        if (r.contained_in(d))
            return;
    }
    std::erase_if(damage_, [&](const PixelRect& d) { return d.contained_in(r); });
    damage_.push_back(r);
}

void Compositor::damage_all() {
    damage_.assign(1, PixelRect{0, 0, frame_w_, frame_h_});
}

// Skips a control hidden wholly beneath one opaque overlay. Nothing is lost: removing or replacing
// that overlay damages its rect, and the control is then drawn from the states of that render.
void Compositor::damage_control(ControlId id) {
    check_index(id, layout_->controls.size(), "control");
    const PixelRect rect = physical(layout_->controls[id].rect);
    auto hides = [&](const Overlay* o) {
        const std::optional<Rect> opaque = o->opaque();
        if (!opaque)
            return false;
        const PixelRect p = physical(*opaque);
        // The outer pixel of the opaque area is not counted on as covered, since a scaled edge can
        // fall within a pixel. A 3 x 3 area still leaves one pixel after shrinking; anything
        // smaller leaves none.
        if (p.w < 3 || p.h < 3)
            return false;
        return rect.contained_in(p.grown(-1));
    };
    for (const auto& o : overlays_) {
        if (hides(o.get()))
            return;
    }
    if (top_ && hides(top_.get()))
        return;
    damage(rect);
}

// Answers from the damage listed so far; prepare() can still add to it or merge it at the next
// render.
bool Compositor::will_draw(ControlId id) const {
    check_index(id, layout_->controls.size(), "control");
    const Control& c = layout_->controls[id];
    if (!control_shown(c, shown_))
        return false;
    const PixelRect rect = physical(c.rect);
    return std::any_of(damage_.begin(), damage_.end(), [&](const PixelRect& d) { return d.meets(rect); });
}

void Compositor::show_page(std::uint16_t group, std::uint16_t page) {
    check_index(group, layout_->page_groups.size(), "page group");
    const PageGroup& g = layout_->page_groups[group];
    if (page >= g.pages.size()) {
        stop("page group " + std::string(g.name) + " has no page " + std::to_string(page));
    }
    if (shown_[group] == page)
        return;
    // The crop of the page left behind is kept, so going back to it at the same scale needs no new
    // decode.
    shown_[group] = page;
    damage(physical(g.region));
}

void Compositor::set_scale(float scale) {
    scale_ = scale;
    // Crops hold pixels at the old physical size, so hidden pages lose theirs too.
    for (auto& slots : crops_) {
        for (auto& crop : slots)
            crop.reset();
    }
    recompute_frame();
}

std::optional<PixelRect> Compositor::badge_rect() const {
    if (!badge_)
        return std::nullopt;
    return physical(BadgeGeometry::of(*badge_, layout_->height).rect);
}

void Compositor::set_badge(std::optional<std::string> badge) {
    if (badge == badge_)
        return;
    // badge_rect() reads badge_, so the old area must be damaged before the text is replaced and
    // the new one after.
    if (auto old = badge_rect())
        damage(*old);
    badge_ = std::move(badge);
    if (auto now = badge_rect())
        damage(*now);
}

void Compositor::push_overlay(std::unique_ptr<Overlay> overlay) {
    // Read the rect first: the pointer is empty once moved into the list.
    const Rect r = overlay->rect();
    overlays_.push_back(std::move(overlay));
    damage(physical(r));
}

void Compositor::pop_overlay() {
    if (overlays_.empty())
        return;
    damage(physical(overlays_.back()->rect()));
    overlays_.pop_back();
}

void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> overlays) {
    for (const auto& o : overlays_)
        damage(physical(o->rect()));
    for (const auto& o : overlays)
        damage(physical(o->rect()));
    overlays_ = std::move(overlays);
}

void Compositor::set_top(std::unique_ptr<Overlay> top) {
    if (top_)
        damage(physical(top_->rect()));
    if (top)
        damage(physical(top->rect()));
    top_ = std::move(top);
}

bool Compositor::has_crop(std::uint16_t group, std::uint16_t page) const {
    check_index(group, crops_.size(), "page group");
    check_index(page, crops_[group].size(), "page");
    return crops_[group][page].has_value();
}

// Brings the damage list up to date before drawing: drops crops made from an older store
// generation, then joins damage rects that meet the same overlay.
void Compositor::prepare() {
    const std::uint64_t generation = assets::store().generation();
    for (std::size_t g = 0; g < crops_.size(); ++g) {
        for (std::size_t p = 0; p < crops_[g].size(); ++p) {
            auto& crop = crops_[g][p];
            // A crop without a generation does not depend on the store and stays valid.
            if (!crop || !crop->generation || *crop->generation == generation)
                continue;
            crop.reset();
            if (p == shown_[g] && regions_[g])
                damage_.push_back(*regions_[g]);
        }
    }

    if ((overlays_.empty() && !top_) || damage_.size() < 2)
        return;
    // Replaces two or more rects meeting the overlay with their bounding box, so the overlay is
    // drawn once instead of once for each. Damage at x 0..10 and 90..100 under one overlay becomes
    // a single box 0..100.
    auto merge_under = [&](const Overlay& o) {
        const PixelRect p = physical(o.rect());
        std::size_t meeting = 0;
        PixelRect box{};
        for (const PixelRect& d : damage_) {
            if (!d.meets(p))
                continue;
            box = meeting == 0 ? d : box.bounding(d);
            ++meeting;
        }
        // A lone rect must not count as merged, or the loop below would never end.
        if (meeting < 2)
            return false;
        std::erase_if(damage_, [&](const PixelRect& d) { return d.meets(p); });
        damage(box);  // clips to the frame and skips an empty box
        return true;
    };
    // A joined box may now meet another overlay or another rect, so passes repeat until one
    // changes nothing. Each merge removes at least two rects and adds at most one, so this ends.
    for (;;) {
        bool merged = false;
        for (const auto& o : overlays_)
            merged |= merge_under(*o);
        if (top_)
            merged |= merge_under(*top_);
        if (!merged || damage_.size() < 2)
            break;
    }
}

void Compositor::build_crops() {
    const std::uint64_t generation = assets::store().generation();
    for (std::size_t g = 0; g < layout_->page_groups.size(); ++g) {
        const PageGroup& group = layout_->page_groups[g];
        const std::uint16_t p = shown_[g];
        check_index(p, crops_[g].size(), "shown page");
        if (crops_[g][p])
            continue;
        // Asks for the hidden pages too, so their art can reach the store before they are shown.
        for (const Image& page : group.pages)
            EmbeddedRaster(page, FACEPLATE_FALLBACK).want(scale_);
        const PixelRect region = physical(group.region).clipped(frame_w_, frame_h_);
        if (region.empty())
            stop("a page group's region is on the faceplate");
        EmbeddedRaster raster(group.pages[p], FACEPLATE_FALLBACK);
        const Pixmap& art = raster.faceplate(scale_);
        // last_from_store() describes the faceplate() call just made, so it is read after it. The
        // fallback fill can count as store-dependent as well, which lets prepare() replace it once
        // art arrives.
        Crop crop{raster.last_from_store() ? std::optional<std::uint64_t>(generation) : std::nullopt,
                  Pixmap(region.w, region.h)};
        // Page art is the faceplate's size; should one be smaller, what it lacks stays transparent.
        const PixelRect have = region.intersect({0, 0, art.width(), art.height()});
        if (!have.empty()) {
            copy_area(art.data(), art.stride(), 0, 0, crop.pixels.data(), crop.pixels.stride(), region.x,
                      region.y, have);
        }
        crops_[g][p] = std::move(crop);
        ++crops_built_;
    }
}

const std::vector<PixelRect>& Compositor::render(const PixmapMut& target, RasterSource& source,
                                                 std::span<const WidgetState> states) {
    if (target.width() != frame_w_ || target.height() != frame_h_) {
        stop("render target must match Compositor::frame_size()");
    }
    if (states.size() != widgets_.size())
        stop("one state per control");
    // Cleared before the swap below, so damage_ comes out empty. The returned list is this member
    // and holds until the next render.
    drawn_.clear();
    prepare();
    if (damage_.empty())
        return drawn_;

    // Runs after prepare(), which may just have dropped the crop of a shown page.
    build_crops();
    const Pixmap& faceplate = source.faceplate(scale_);
    if (faceplate.width() < frame_w_ || faceplate.height() < frame_h_)
        stop("the faceplate must cover the frame");
    std::swap(damage_, drawn_);
    for (const PixelRect& r : drawn_) {
        // Widgets are drawn a pixel beyond the damage so their anti-aliased edges inside it come
        // out as in a full redraw.
        const PixelRect g = r.grown(1).clipped(frame_w_, frame_h_);
        if (g.empty())
            stop("damage is on the frame");
        compose(g, faceplate, states);
        // Only the damaged part is copied, not the extra pixel around it: damage of 20 x 20 at
        // (10, 10) is composed as 22 x 22 at (9, 9), with rows of 88 bytes. The stride must match
        // the one compose() uses.
        copy_area(scratch_.data(), std::size_t{g.w} * 4, g.x, g.y, target.data(), target.stride(), 0, 0, r);
    }
    return drawn_;
}

// Composes the frame's area `g` into scratch, whose origin becomes g's corner.
void Compositor::compose(const PixelRect& g, const Pixmap& faceplate, std::span<const WidgetState> states) {
    const std::size_t stride = std::size_t{g.w} * 4;
    // The buffer grows but does not shrink; rows are packed for the current area, so bytes past
    // its end may be left from a larger one.
    if (scratch_.size() < stride * g.h)
        scratch_.resize(stride * g.h);
    copy_area(faceplate.data(), faceplate.stride(), 0, 0, scratch_.data(), stride, g.x, g.y, g);

    const std::size_t groups = std::min({regions_.size(), crops_.size(), shown_.size()});
    for (std::size_t i = 0; i < groups; ++i) {
        if (!regions_[i] || shown_[i] >= crops_[i].size() || !crops_[i][shown_[i]])
            continue;
        const PixelRect area = regions_[i]->intersect(g);
        if (area.empty())
            continue;
        const Pixmap& crop = crops_[i][shown_[i]]->pixels;
        // The crop replaces the faceplate pixels without blending.
        copy_area(crop.data(), crop.stride(), regions_[i]->x, regions_[i]->y, scratch_.data(), stride, g.x,
                  g.y, area);
    }

    const PixmapMut pixmap(scratch_.data(), g.w, g.h, stride);
    if (pixmap.empty())
        stop("damage rects are non-empty");
    // Moves the area's corner to the scratch origin: at scale 2 with g.x 150, logical x 100 lands
    // at 200 - 150 = 50.
    const Transform transform = Transform::scale_translate(scale_, -double(g.x), -double(g.y));
    const std::size_t controls = std::min(layout_->controls.size(), widgets_.size());
    // Layout order is drawing order, so later controls cover earlier ones.
    for (std::size_t i = 0; i < controls; ++i) {
        const Control& c = layout_->controls[i];
        if (!control_shown(c, shown_))
            continue;
        const PixelRect rect = physical(c.rect);
        if (!rect.meets(g))
            continue;
        check_index(i, states.size(), "widget state");
        const WidgetState& state = states[i];
        Widget& widget = *widgets_[i];
        const bool dim = state.dimmed && !widget.draws_dimmed();
        const PixelRect area = rect.intersect(g);
        const std::size_t area_stride = std::size_t{area.w} * 4;
        if (dim) {
            if (saved_.size() < area_stride * area.h)
                saved_.resize(area_stride * area.h);
            // The pixels beneath must be saved before the widget draws over them, for the fade
            // afterwards. Only the control's own rect is saved and faded, not what the widget
            // draws outside it.
            copy_area(scratch_.data(), stride, g.x, g.y, saved_.data(), area_stride, area.x, area.y, area);
        }
        widget.draw(pixmap, c.rect, transform, state);
        if (dim) {
            for (std::uint32_t row = 0; row < area.h; ++row) {
                std::uint8_t* drawn = scratch_.data() +
                                      static_cast<std::size_t>(area.y - g.y + row) * stride +
                                      static_cast<std::size_t>(area.x - g.x) * 4;
                const std::uint8_t* beneath = saved_.data() + row * area_stride;
                for (std::size_t b = 0; b < area_stride; ++b)
                    drawn[b] = dim_byte(drawn[b], beneath[b]);
            }
        }
    }

    if (const auto badge = badge_rect(); badge && badge->meets(g)) {
        const BadgeGeometry geo = BadgeGeometry::of(*badge_, layout_->height);
        text::fill_rect_aa(pixmap, geo.rect, BADGE_BACKGROUND, transform);
        text::draw(pixmap, *badge_, BADGE_TEXT, geo.text_x, geo.text_y, BADGE_DOT, transform);
    }
    for (const auto& o : overlays_) {
        if (physical(o->rect()).meets(g))
            o->draw(pixmap, transform);
    }
    if (top_ && physical(top_->rect()).meets(g))
        top_->draw(pixmap, transform);
}

}  // namespace tessaplate_core
