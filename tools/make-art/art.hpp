#pragma once
// The instrument's face, drawn from the layout table: the faceplate, one overlay per page and
// every frame of every skin, each at the scales its image lists. Everything is drawn as vectors
// at the target scale; the grain is the only texture and it is made from a fixed hash, so the
// output is the same bytes on every run.

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"

namespace make_art {

using tessaplate_core::Rect;
using tessaplate_core::Rgba;

// Colours the faceplate draws under each kind of control: what a control's centre shows when
// the art is drawn without legends.
namespace socket {
inline constexpr Rgba KNOB{17, 17, 19, 255};
inline constexpr Rgba FADER{15, 15, 17, 255};
inline constexpr Rgba KEY{40, 41, 45, 255};
inline constexpr Rgba ACTION{60, 61, 66, 255};
inline constexpr Rgba FIELD{13, 13, 15, 255};
inline constexpr Rgba LCD{168, 180, 140, 255};
inline constexpr Rgba METER{10, 10, 11, 255};
inline constexpr Rgba TAG{22, 22, 24, 255};
}  // namespace socket

// The face colour a control of this layout sits on.
Rgba socket_colour(const tessaplate_core::Control& c);

// Physical size of a logical length at a scale: rounded half away from zero, at least 1.
std::uint32_t physical(float logical, float scale);

// A printed legend: its text, the box its ink may cover (logical), and the control it names.
struct Legend {
    std::string text;
    Rect box{};
    float x = 0, baseline = 0, size = 0, tracking = 0;
    tessaplate_core::ControlId control = 0;
    std::optional<tessaplate_core::ControlPage> page{};  // printed only on that page's overlay
    bool on_face = false;                                // printed on the control's own key face
};

// A framed section of the panel.
struct Section {
    std::string title;
    Rect frame{};
    std::optional<tessaplate_core::ControlPage> page{};  // title printed only on that page
    float title_size = 8.0f, title_tracking = 1.1f;      // narrowed where the frame is narrow
    float title_indent = 11.0f;
};

struct Plan {
    std::vector<Legend> legends;
    std::vector<Section> sections;
};

// The legends and section frames, worked out from the layout once.
const Plan& plan();

// The faceplate (no page) or the overlay of one page, at a scale.
tessaplate_core::Pixmap draw_faceplate(float scale, std::optional<tessaplate_core::ControlPage> page,
                                       bool legends = true);

// Frame `frame` of a skin at a scale.
tessaplate_core::Pixmap draw_frame(const tessaplate_core::Skin& skin, std::size_t frame, float scale);

// One file of the art folder.
struct Output {
    std::string name;  // e.g. "faceplate@1.5x.png", "page_op_2@1x.png", "knob_24_0@2x.png"
    enum class Kind { Faceplate, Page, Frame } kind = Kind::Faceplate;
    float scale = 1;
    tessaplate_core::ControlPage page{};
    const tessaplate_core::Skin* skin = nullptr;
    std::size_t frame = 0;
    std::uint32_t width = 0, height = 0;  // pixels
};

// Every file, in a fixed order.
std::vector<Output> outputs();

tessaplate_core::Pixmap render(const Output& o);

// Renders every output on a few threads and writes them into `dir`; false with a message on a
// write failure.
bool write_all(const std::string& dir, std::string& error);

// Text in the panel's face (Jost), for pictures made around the art.
void print(cairo_t* cr, const std::string& text, double x, double baseline, float size, Rgba colour);

// Text of a scale in file names: "1", "1.5", "2".
std::string scale_text(float scale);

}  // namespace make_art
