/*
 * Turns window events into the core's raw input events, dividing pixel positions by the current
 * scale and remembering the last pointer position for presses, releases and wheel steps. After
 * set_scale that position is unknown until the next move. The other functions decode dropped URI
 * lists into local paths, choose X cursors, provide the clock for event times and map sizes to
 * zoom steps.
 */
#include <X11/cursorfont.h>

#include <chrono>
#include <cmath>

#include "tessaplate-clap/gui_size.hpp"
#include "tessaplate-host-native/editor_window.hpp"

namespace tessaplate_host_native {

using tessaplate_core::CursorKind;
using tessaplate_core::Key;
using tessaplate_core::RawEvent;
using tessaplate_core::RawKind;

// Counts from the first call, which fixes ORIGIN and so returns nearly 0. The steady clock does
// not jump when the system time is set.
double editor_clock_ms() {
    static const auto ORIGIN = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - ORIGIN;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

float nearest_zoom(float zoom) {
    // NaN has no nearest step, as comparisons with it are false, so it is answered here with the
    // first one.
    if (std::isnan(zoom))
        return tessaplate_clap::gui_size::ZOOM_STEPS[0];
    return tessaplate_clap::gui_size::nearest_zoom(zoom);
}

float zoom_for_size(float base_width, float base_height, double width, double height) {
    return tessaplate_clap::gui_size::zoom_for_size(base_width, base_height, width, height);
}

void Translator::set_scale(double scale, double backing) {
    scale_ = scale;
    backing_ = backing;
    // A position in the old scale would be wrong in the new one. -1 marks it as unknown, and the
    // window code then sends a move before a press.
    last_x_ = -1.0f;
    last_y_ = -1.0f;
}

std::optional<RawEvent> Translator::translate(const ShellEvent& e) {
    using K = ShellEvent::Kind;
    switch (e.kind) {
    case K::PointerMoved:
        // At scale 1.5, x = 300 becomes 200.
        last_x_ = static_cast<float>(e.x / scale_);
        last_y_ = static_cast<float>(e.y / scale_);
        return RawEvent::move(last_x_, last_y_, e.modifiers);
    case K::ButtonPressed:
        return RawEvent::down(last_x_, last_y_, e.button, e.modifiers);
    case K::ButtonReleased:
        return RawEvent::up(last_x_, last_y_, e.button, e.modifiers);
    case K::WheelLines:
        return RawEvent::wheel(last_x_, last_y_, static_cast<float>(e.dx), static_cast<float>(e.dy),
                               e.modifiers);
    case K::WheelPixels: {
        // A line is 16 pixels times the backing, whatever the zoom: with backing 2, a delta of 64
        // is 2 lines.
        const double per_line = backing_ * 16.0;
        return RawEvent::wheel(last_x_, last_y_, static_cast<float>(e.dx / per_line),
                               static_cast<float>(e.dy / per_line), e.modifiers);
    }
    case K::PointerLeft:
        return RawEvent::leave();
    case K::FilesDropped:
        // A drop brings its own position and leaves the remembered one alone.
        return RawEvent::drop_paths(e.paths, static_cast<float>(e.x / scale_),
                                    static_cast<float>(e.y / scale_));
    case K::Key: {
        const Key key = Key::from_name(e.key);
        if (key.value == Key::MODIFIER)
            return std::nullopt;
        return RawEvent::key_event(key, e.pressed, e.modifiers);
    }
    case K::FocusLost:
        return RawEvent::focus_lost();
    case K::OtherDropped:
    case K::PointerEntered:
    case K::DragEntered:
    case K::DragMoved:
    case K::DragLeft:
    case K::FocusGained:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Two characters must follow the percent sign: in "a%2" i is 1, i + 2 equals the size 3,
        // and the whole path is refused.
        if (i + 2 >= s.size())
            return std::nullopt;
        const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0')
            return std::nullopt;  // a NUL would cut the path short
        out.push_back(c);
        i += 2;
    }
    return out;
}

// Only s is lowered, so the prefix has to be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

// A comment, another scheme, a foreign host or a bad escape skips just that line, so the result
// may be shorter than the list, or empty.
std::vector<std::string> decode_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (!starts_with_ci(line, "file:"))
            continue;
        std::string_view rest = line.substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                continue;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !starts_with_ci(host, "localhost"))
                continue;
            // The prefix test alone would admit "localhost.example"; "localhost" has nine
            // characters.
            if (!host.empty() && host.size() != 9)
                continue;
            rest.remove_prefix(slash);
        }
        if (rest.empty() || rest.front() != '/')
            continue;
        // Cut before decoding, so that an escaped "%23" or "%3F" stays part of the file name.
        const std::size_t cut = rest.find_first_of("?#");
        if (cut != std::string_view::npos)
            rest = rest.substr(0, cut);
        if (auto path = percent_decode(rest))
            paths.push_back(std::move(*path));
    }
    return paths;
}

// Theme names are listed in the order they are tried; the core font shape is the fallback when
// none of them loads.
CursorChoice cursor_choice(CursorKind kind) {
    switch (kind) {
    case CursorKind::PointingHand:
        return {{"pointer", "hand2"}, XC_hand2};
    case CursorKind::ClosedHand:
        return {{"grabbing", "closedhand"}, XC_fleur};
    case CursorKind::ResizeUpDown:
        return {{"ns-resize", "sb_v_double_arrow"}, XC_sb_v_double_arrow};
    case CursorKind::ResizeLeftRight:
        return {{"ew-resize", "sb_h_double_arrow"}, XC_sb_h_double_arrow};
    case CursorKind::ResizeNwSe:
        return {{"nwse-resize", "size_fdiag"}, XC_bottom_right_corner};
    case CursorKind::ResizeNeSw:
        return {{"nesw-resize", "size_bdiag"}, XC_bottom_left_corner};
    case CursorKind::IBeam:
        return {{"text", "xterm"}, XC_xterm};
    case CursorKind::Arrow:
    default:
        return {{"left_ptr", "default"}, XC_left_ptr};
    }
}

}  // namespace tessaplate_host_native
