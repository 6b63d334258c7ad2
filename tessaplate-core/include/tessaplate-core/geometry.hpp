#pragma once

// Coordinates of the editor and the static description of a fixed-layout faceplate: its
// controls, page groups, sprite skins and embedded images, with the read-only queries on it.
// Logical coordinates are faceplate pixels (origin top left, y down); physical coordinates are
// whole device pixels at some scale. Editor thread only; the data are constant tables.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaplate_core {

// A physical rectangle: damage lists and changed regions are made of these.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    // The intersection has a strictly positive width and height.
    bool meets(const PixelRect& o) const {
        const std::int64_t x0 = std::max<std::int64_t>(x, o.x), y0 = std::max<std::int64_t>(y, o.y);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + w, std::int64_t{o.x} + o.w);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + h, std::int64_t{o.y} + o.h);
        return x1 > x0 && y1 > y0;
    }

    // This rect is non-empty, meets `outer`, and lies wholly inside it.
    bool contained_in(const PixelRect& outer) const {
        return meets(outer) && x >= outer.x && y >= outer.y &&
               std::int64_t{x} + w <= std::int64_t{outer.x} + outer.w &&
               std::int64_t{y} + h <= std::int64_t{outer.y} + outer.h;
    }

    bool empty() const { return w == 0 || h == 0; }
    std::int64_t right() const { return std::int64_t{x} + w; }  // far edges never overflow in 64 bits
    std::int64_t bottom() const { return std::int64_t{y} + h; }

    // The rect from (x0, y0) to (x1, y1), each edge saturated to the 32-bit range; zero-sized
    // when inverted.
    static PixelRect from_edges(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
    // The intersection, zero-sized (at the clamped origin) when the two do not meet.
    PixelRect intersect(const PixelRect& o) const;
    // The part inside a frame of w x h pixels at the origin.
    PixelRect clipped(std::uint32_t frame_w, std::uint32_t frame_h) const {
        return intersect({0, 0, frame_w, frame_h});
    }
    // Grown by n pixels on every side (saturating), or shrunk for negative n (zero-sized when
    // nothing is left).
    PixelRect grown(std::int32_t n) const;
    // The smallest rect holding both.
    PixelRect bounding(const PixelRect& o) const;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

namespace detail {
// Saturating float -> int32; NaN gives 0.
inline std::int32_t saturate_i32(double v) {
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}
}  // namespace detail

// A logical rectangle.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Half-open: the left and top edges are inside, the right and bottom edges outside.
    constexpr bool contains(float px, float py) const {
        return x <= px && px < x + w && y <= py && py < y + h;  // NaN compares false: never inside
    }

    // Covers every device pixel the logical rect touches: origin floored, far edge ceiled (the far
    // edge is summed in logical units before scaling). Inverted or NaN rects give zero size.
    PixelRect to_physical(float scale) const {
        const std::int32_t x0 = detail::saturate_i32(std::floor(x * scale));
        const std::int32_t y0 = detail::saturate_i32(std::floor(y * scale));
        const std::int32_t x1 = detail::saturate_i32(std::ceil((x + w) * scale));
        const std::int32_t y1 = detail::saturate_i32(std::ceil((y + h) * scale));
        const std::int64_t dw = std::int64_t{x1} - x0, dh = std::int64_t{y1} - y0;
        return {x0, y0, static_cast<std::uint32_t>(std::max<std::int64_t>(dw, 0)),
                static_cast<std::uint32_t>(std::max<std::int64_t>(dh, 0))};
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Index of a control in its layout's control list; its identity throughout the editor.
using ControlId = std::uint16_t;

inline std::string control_id_text(ControlId id) {
    return "ControlId(" + std::to_string(id) + ")";
}

// The kind of a control; `control_kind_name` is how messages name it.
enum class ControlKind : std::uint16_t {
    Knob = 0,  // rotary control of one parameter
    Fader,     // vertical slider of one parameter
    Selector,  // vertical slider with tick marks for a stepped parameter
    Toggle,    // two- or three-position lever switch
    Button,    // push button with an on and an off look
    Dropdown,  // value field that opens a menu
    Preset,    // preset name field
    Action,    // momentary push area that runs a command or opens a panel
    Scope,     // oscilloscope display
    Meter,     // level meter
    Canvas,    // area drawn by a custom editor widget
    Radio,     // one button of a radio group
    Tab,       // one button of a page group
};

constexpr std::string_view control_kind_name(ControlKind kind) {
    constexpr std::string_view NAMES[] = {"knob",     "fader",  "selector", "toggle", "button",
                                          "dropdown", "preset", "action",   "scope",  "meter",
                                          "canvas",   "radio",  "tab"};
    const auto k = static_cast<std::size_t>(kind);
    return k < std::size(NAMES) ? NAMES[k] : std::string_view("control");
}

// One resolution of an image.
struct ImageVariant {
    float scale = 1.0f;                    // 1, 1.5 or 2
    std::span<const std::uint8_t> data{};  // PNG file bytes (kind 0) or an asset key (kind 1)
};

struct Image {
    static constexpr std::uint64_t PNG_BYTES = 0;  // every variant holds PNG file bytes
    static constexpr std::uint64_t ASSET_KEY = 1;  // every variant holds an asset key text

    std::uint64_t source_kind = PNG_BYTES;
    std::span<const ImageVariant> variants{};
    float width = 0.0f;  // logical size
    float height = 0.0f;
};

// Sprite art of a control: its frames and how a rotating frame turns.
struct Skin {
    std::string_view name{};          // e.g. "knob_24", "key_50x22"
    std::span<const Image> frames{};  // each frame a separate image
    float sweep = 270.0f;             // degrees of rotation over the whole value range
    float period = 0.0f;              // 360 for knobs whose upright frame is chosen by angle, else 0
};

// Page of a page group on which a control exists.
struct ControlPage {
    std::uint16_t group = 0;
    std::uint16_t page = 0;

    friend constexpr bool operator==(const ControlPage&, const ControlPage&) = default;
};

struct Control {
    Rect rect{};
    std::string_view id{};       // snake-case identifier, unique in the layout
    const Skin* skin = nullptr;  // absent for vector-drawn and custom-drawn controls
    ControlKind kind = ControlKind::Knob;
    std::uint16_t position = 0;         // radio: place in its group; tab: the page it shows; else 0
    std::string_view group{};           // radio: its radio group; tab: its page group; else empty
    ControlId index = 0;                // the control's own index
    std::optional<ControlPage> page{};  // shown only while this page of this group is selected
};

// A faceplate region that switches between pages.
struct PageGroup {
    std::string_view name{};         // e.g. "op", "fx", "show"
    std::span<const Image> pages{};  // one full-faceplate image per page
    Rect region{};                   // the only part of a page image that is ever shown
};

// Whether `c` is shown under the shown pages (one page per page group; a group beyond the end of
// the list shows page 0).
inline bool control_shown(const Control& c, std::span<const std::uint16_t> shown_pages) {
    if (!c.page)
        return true;
    const std::uint16_t shown = c.page->group < shown_pages.size() ? shown_pages[c.page->group] : 0;
    return shown == c.page->page;
}

struct Layout {
    std::span<const Control> controls{};
    std::span<const PageGroup> page_groups{};
    float width = 0.0f;  // logical size of the faceplate
    float height = 0.0f;

    std::optional<std::uint16_t> page_group(std::string_view name) const {
        for (std::size_t i = 0; i < page_groups.size(); ++i) {
            if (page_groups[i].name == name) {
                if (i > std::numeric_limits<std::uint16_t>::max())
                    return std::nullopt;
                return static_cast<std::uint16_t>(i);
            }
        }
        return std::nullopt;
    }

    // Every radio control of the group, by position (equal positions keep layout order).
    std::vector<const Control*> radio_group(std::string_view name) const {
        return sorted_by_position(ControlKind::Radio, name);
    }

    // Every tab of the page group, by position; empty for an index beyond the groups.
    std::vector<const Control*> tabs(std::uint16_t group) const {
        if (group >= page_groups.size())
            return {};
        return sorted_by_position(ControlKind::Tab, page_groups[group].name);
    }

    // The topmost shown control under a logical point; scopes and meters never take the pointer.
    std::optional<ControlId> hit_test_shown(std::span<const std::uint16_t> shown_pages, float x,
                                            float y) const {
        for (std::size_t i = controls.size(); i-- > 0;) {
            const Control& c = controls[i];
            if (c.kind == ControlKind::Scope || c.kind == ControlKind::Meter)
                continue;
            if (!control_shown(c, shown_pages))
                continue;
            if (c.rect.contains(x, y))
                return static_cast<ControlId>(i);
        }
        return std::nullopt;
    }

  private:
    std::vector<const Control*> sorted_by_position(ControlKind kind, std::string_view group) const {
        std::vector<const Control*> out;
        for (const Control& c : controls) {
            if (c.kind == kind && c.group == group)
                out.push_back(&c);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Control* a, const Control* b) { return a->position < b->position; });
        return out;
    }
};

}  // namespace tessaplate_core
