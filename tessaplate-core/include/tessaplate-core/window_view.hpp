#pragma once
// What the native editor window drives: the narrow face of the editor view as the window sees
// it. The window owns the frame pixels and the platform; the view owns everything drawn and
// everything the input means. Main thread only.
//
// An implementation over shared editor state does nothing in a call that finds that state in
// use elsewhere (render then reports no change, cursor its last kind), so the window never waits.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/widget_state.hpp"

namespace tessaplate_core {

// How the window answers the window system for one of its events.
enum class EventReply : std::uint8_t {
    Captured,    // the editor took it
    Ignored,     // the host should have it (keys while no panel takes text)
    AcceptDrop,  // a drag over the editor may drop here, as a copy
};

struct FrameSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

class WindowView {
  public:
    virtual ~WindowView() = default;

    // The physical scale (zoom x backing scale): the frame is resized and wholly damaged.
    virtual void set_scale(float scale) = 0;
    // The physical frame size at the current scale: round(logical size x scale), at least 1 x 1.
    virtual FrameSize frame_size() const = 0;
    // Redraws the damaged parts into `frame` (frame_size() pixels); answers the physical
    // rectangles that changed.
    virtual std::vector<PixelRect> render(const PixmapMut& frame) = 0;
    // The editor's tick, at editor time `now_ms`.
    virtual void tick(double now_ms) = 0;
    // One raw input event, already in logical coordinates and stamped with editor time.
    virtual void handle(const RawEvent& event) = 0;
    // The pointer shape over the hovered or pressed control.
    virtual CursorKind cursor() = 0;
    // A panel that edits text is open: keys belong to the editor, not the host.
    virtual bool takes_text() const = 0;
    // A modal or floating panel is open.
    virtual bool panel_open() const = 0;
    // Something is waiting to be drawn.
    virtual bool has_damage() const = 0;
    virtual void set_badge(std::string text) = 0;
    // Ends open gestures: the window is closing or lost the pointer.
    virtual void cancel() = 0;
};

}  // namespace tessaplate_core
