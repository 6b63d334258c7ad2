#pragma once
// The colours of all framework drawing outside the faceplate art: panels, lists, tables,
// tooltips, dropdown fields, dialogs and the preset widgets. Drawing code reads the current theme
// of its thread; the editor view installs the editor's own theme for the length of each render,
// so panels and widgets never need the editor state to find their colours.
//
// Editor thread only: nothing here is locked.
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"

namespace tessaplate {

using tessaplate_core::Rgba;

// The ten colour slots, in their fixed order; each says what the framework draws with it.
enum class Slot : std::size_t {
    Background =
        0,        // fill of panels, lists, tables, tooltips, dropdown and text fields, dialogs, preset field
    Outline = 1,  // borders, header rules, dialog hairlines
    Text = 2,     // normal text, the hovered close cross, dropdown chevrons
    DimText = 3,  // dimmed rows, placeholders, field labels
    Close = 4,    // the close cross while not hovered
    Hover = 5,    // hovered rows, cells, buttons and close boxes
    Accent = 6,   // selection, switched-on toggles, value bars, text selection, default buttons
    Flag = 7,     // text of a table row that carries a flag text
    Track = 8,    // scroll bar track
    Thumb = 9,    // scroll bar thumb
};

struct Theme {
    static constexpr std::size_t kSlots = 10;

    // Straight (not premultiplied) colours, one per slot.
    std::array<Rgba, kSlots> colours{{
        {24, 24, 27, 255},
        {220, 220, 220, 90},
        {237, 237, 237, 255},
        {237, 237, 237, 96},
        {180, 180, 186, 255},
        {255, 255, 255, 18},
        {226, 38, 46, 150},
        {255, 107, 96, 255},
        {255, 255, 255, 14},
        {255, 255, 255, 70},
    }};

    Rgba operator[](Slot s) const { return colours[static_cast<std::size_t>(s)]; }
    Rgba& operator[](Slot s) { return colours[static_cast<std::size_t>(s)]; }
    friend bool operator==(const Theme&, const Theme&) = default;
};

namespace theme {

// The theme of this thread: the defaults until something installs another.
Theme current();

// Installs a theme as the thread's current one for the guard's lifetime, then puts back the one
// it found.
class Installed {
  public:
    explicit Installed(const Theme& theme);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

  private:
    Theme saved_;
};

// Runs `render` with `theme` current and gives back what it gave; the previous theme is back on
// every way out, an exception included.
template <typename F>
decltype(auto) with(const Theme& theme, F&& render) {
    Installed installed(theme);
    return std::forward<F>(render)();
}

}  // namespace theme

// The close box of a panel's top right corner, `rect` in logical pixels: a hover fill (when
// hovered) and a cross of arm max(0.2 x min(w, h), 2.5), in the current theme's colours.
void draw_close(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect, bool hover,
                const tessaplate_core::Transform& transform);

// The arm of the close cross for a box: half the length of each stroke along one axis.
float close_arm(const tessaplate_core::Rect& rect);

}  // namespace tessaplate
