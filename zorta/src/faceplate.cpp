/*
 * Describes the whole editor surface as data: where each widget sits, which picture it uses, if
 * any, and on which page it shows. Pictures are built bottom up: variants() finds the PNG bytes of
 * one stem at three scales, art() and frames() give them a size, and the skins name the resulting
 * frame lists. CONTROLS places 191 widgets that point at those skins, PAGES adds the overlays of
 * the switchable areas, and LAYOUT joins both to the faceplate size. The tables are fixed at
 * compile time, while the arrays they point to are filled during start-up.
 */
#include "zorta/faceplate.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaplate-core/embedded.hpp"

namespace zorta {

namespace embedded {
// The art folder, embedded by the build (zorta/CMakeLists.txt).
extern const tessaplate_core::EmbeddedFile ART[];
// The array above is declared without an extent, so its length has to come as a separate symbol.
// Without extern, a const at namespace scope would be local to this file. variants() reads both
// during start-up, which works only if they need no run-time initialisation of their own, as the
// order between source files is not fixed.
extern const std::size_t ART_count;
}  // namespace embedded

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::ControlPage;
using tessaplate_core::Image;
using tessaplate_core::ImageVariant;
using tessaplate_core::Layout;
using tessaplate_core::PageGroup;
using tessaplate_core::Skin;

namespace {

// Every image comes at scales 1, 1.5 and 2, as the PNGs of data/art/ (drawn by tools/make-art from
// this table), named "<stem>@<scale>x.png". A missing file leaves its variant empty, which the
// raster source treats as missing art.
using Variants = std::array<ImageVariant, 3>;

Variants variants(std::string_view stem) {
    // The text stands beside the number because std::to_string would turn 1.5 into "1.500000",
    // which matches no file name.
    constexpr std::array<std::pair<float, std::string_view>, 3> SCALES{
        {{1.0f, "1"}, {1.5f, "1.5"}, {2.0f, "2"}}};
    Variants out{};
    for (std::size_t i = 0; i < SCALES.size(); ++i) {
        // Set before the search, so a variant whose file is missing still carries its scale and
        // lacks only its data.
        out[i].scale = SCALES[i].first;
        const std::string name = std::string(stem) + "@" + std::string(SCALES[i].second) + "x.png";
        // A plain scan over the embedded files for every name. The tables below ask for 48 stems,
        // or 144 names, once per program start. The scan does not stop at a hit, so with duplicate
        // paths the last one would count.
        for (std::size_t f = 0; f < embedded::ART_count; ++f)
            if (embedded::ART[f].path == name)
                out[i].data = embedded::ART[f].bytes;
    }
    return out;
}

// Filled while the program starts, before any editor reads an image; the images below only hold
// their addresses.
const Variants FACEPLATE_ART = variants("faceplate");
// The array index is the page number, the same number as the position of the fx_0 to fx_3 tabs and
// the second value of ControlPage. Swapping two entries would put one effect's background under
// another effect's knobs.
const std::array<Variants, 4> FX_ART{variants("page_fx_0"), variants("page_fx_1"), variants("page_fx_2"),
                                     variants("page_fx_3")};
// Page numbers start at 0 and operators at 1: page_op_0 is the background for the op1_ controls
// and page_op_5 for the op6_ ones.
const std::array<Variants, 6> OP_ART{variants("page_op_0"), variants("page_op_1"), variants("page_op_2"),
                                     variants("page_op_3"), variants("page_op_4"), variants("page_op_5")};
// Page 0 lies behind the single curve_eg key and page 1 behind the curve_left and curve_right
// pair.
const std::array<Variants, 2> SHOW_ART{variants("page_show_0"), variants("page_show_1")};

// Loads the two frames of a skin from stems ending in _0 and _1. Despite the name it serves the
// knobs as well as the keys; only the fader, with three frames, is loaded by hand.
std::array<Variants, 2> key_art(std::string_view skin) {
    return {variants(std::string(skin) + "_0"), variants(std::string(skin) + "_1")};
}

// These arrays must stay objects with static lifetime. The frame lists below refer to them by
// address, so a temporary in their place would leave the images pointing at dead memory.
const std::array<Variants, 2> KEY_140X15_ART = key_art("key_140x15");
// Frame order is part of the contract with FADER_18X68_FRAMES, which gives the third picture a
// different height from the first two.
const std::array<Variants, 3> FADER_18X68_ART{variants("fader_18x68_0"), variants("fader_18x68_1"),
                                              variants("fader_18x68_2")};
// A skin's size occurs in several places that have to agree: the file stem here, the numbers
// passed to frames(), the Skin entry and the rectangles in CONTROLS. To change a size, change all
// of them and supply new PNG files.
const std::array<Variants, 2> KNOB_24_ART = key_art("knob_24");
const std::array<Variants, 2> KNOB_30_ART = key_art("knob_30");
const std::array<Variants, 2> KEY_18X12_ART = key_art("key_18x12");
const std::array<Variants, 2> KEY_44X17_ART = key_art("key_44x17");
const std::array<Variants, 2> KEY_46X17_ART = key_art("key_46x17");
const std::array<Variants, 2> KEY_50X17_ART = key_art("key_50x17");
const std::array<Variants, 2> KEY_50X22_ART = key_art("key_50x22");
const std::array<Variants, 2> KEY_52X14_ART = key_art("key_52x14");
const std::array<Variants, 2> KEY_54X19_ART = key_art("key_54x19");
const std::array<Variants, 2> KEY_56X17_ART = key_art("key_56x17");
const std::array<Variants, 2> KEY_76X19_ART = key_art("key_76x19");
const std::array<Variants, 2> KEY_76X22_ART = key_art("key_76x22");
const std::array<Variants, 2> KEY_90X15_ART = key_art("key_90x15");
const std::array<Variants, 2> KEY_94X15_ART = key_art("key_94x15");
const std::array<Variants, 2> KEY_96X17_ART = key_art("key_96x17");

// The size is in faceplate units and holds for all three variants, so a 24 by 24 knob stays that
// size in the layout whichever scale is picked. It can run at compile time because it only refers
// to v and never reads the PNG data, which is not there yet.
constexpr Image art(const Variants& v, float w, float h) {
    return Image{Image::PNG_BYTES, v, w, h};
}

// An overlay covers the entire faceplate, so it shares the faceplate's origin and needs no offset
// of its own.
constexpr Image full(const Variants& v) {
    return art(v, FACEPLATE_WIDTH, FACEPLATE_HEIGHT);
}

// N is taken from the art array, so the frame count follows the art and cannot drift from it. All
// frames get the same width and height, and v must outlive the result, as in art().
template <std::size_t N>
constexpr std::array<Image, N> frames(const std::array<Variants, N>& v, float w, float h) {
    std::array<Image, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = art(v[i], w, h);
    return out;
}

// Being constexpr, these lists are ready before any start-up code runs. Only the variants they
// refer to are filled later, so a skin can be linked into CONTROLS at compile time.
constexpr std::array<Image, 2> KEY_140X15_FRAMES = frames(KEY_140X15_ART, 140, 15);
// Written out instead of using frames(), since the third picture is 18 by 10.8 while the first two
// fill the whole 18 by 68 control.
constexpr std::array<Image, 3> FADER_18X68_FRAMES{
    {art(FADER_18X68_ART[0], 18, 68), art(FADER_18X68_ART[1], 18, 68), art(FADER_18X68_ART[2], 18, 10.8f)}};
// The size repeats the one in the stem. Nothing checks the two against each other: a wrong number
// here still compiles and shows up only as a picture that does not match its control.
constexpr std::array<Image, 2> KNOB_24_FRAMES = frames(KNOB_24_ART, 24, 24);
constexpr std::array<Image, 2> KNOB_30_FRAMES = frames(KNOB_30_ART, 30, 30);
constexpr std::array<Image, 2> KEY_18X12_FRAMES = frames(KEY_18X12_ART, 18, 12);
constexpr std::array<Image, 2> KEY_44X17_FRAMES = frames(KEY_44X17_ART, 44, 17);
constexpr std::array<Image, 2> KEY_46X17_FRAMES = frames(KEY_46X17_ART, 46, 17);
constexpr std::array<Image, 2> KEY_50X17_FRAMES = frames(KEY_50X17_ART, 50, 17);
constexpr std::array<Image, 2> KEY_50X22_FRAMES = frames(KEY_50X22_ART, 50, 22);
constexpr std::array<Image, 2> KEY_52X14_FRAMES = frames(KEY_52X14_ART, 52, 14);
constexpr std::array<Image, 2> KEY_54X19_FRAMES = frames(KEY_54X19_ART, 54, 19);
constexpr std::array<Image, 2> KEY_56X17_FRAMES = frames(KEY_56X17_ART, 56, 17);
constexpr std::array<Image, 2> KEY_76X19_FRAMES = frames(KEY_76X19_ART, 76, 19);
constexpr std::array<Image, 2> KEY_76X22_FRAMES = frames(KEY_76X22_ART, 76, 22);
constexpr std::array<Image, 2> KEY_90X15_FRAMES = frames(KEY_90X15_ART, 90, 15);
constexpr std::array<Image, 2> KEY_94X15_FRAMES = frames(KEY_94X15_ART, 94, 15);
constexpr std::array<Image, 2> KEY_96X17_FRAMES = frames(KEY_96X17_ART, 96, 17);

// One overlay per page, each the size of the whole faceplate.
constexpr std::array<Image, 4> FX_PAGES{{full(FX_ART[0]), full(FX_ART[1]), full(FX_ART[2]), full(FX_ART[3])}};
// The list has to be as long and in the same order as the op tabs, because a tab's position
// selects the page: op_3 has position 3 and brings up the overlay of operator 4.
constexpr std::array<Image, 6> OP_PAGES{
    {full(OP_ART[0]), full(OP_ART[1]), full(OP_ART[2]), full(OP_ART[3]), full(OP_ART[4]), full(OP_ART[5])}};
// Two pages for a small area that lies within the larger operator area, with its own pair of tabs.
// Its choice is independent of which operator page is open.
constexpr std::array<Image, 2> SHOW_PAGES{{full(SHOW_ART[0]), full(SHOW_ART[1])}};

}  // namespace

// constinit makes the compiler reject any change that would need run-time initialisation, so other
// source files can refer to this object during their own start-up. Its size is valid from the
// beginning, but its PNG bytes are not there until FACEPLATE_ART has been filled.
constinit const Image FACEPLATE = full(FACEPLATE_ART);

namespace skins {
// Used by the two LFO sync keys, at x 456 and 608, which leaves 12 units between them. The skin's
// text name repeats the stem of its files without frame number or scale, and the frame list is
// referred to, not owned.
constinit const Skin KEY_140X15{"key_140x15", KEY_140X15_FRAMES, 270.0f, 0.0f};
// Six of these stand side by side for the modulation envelope, 32 units apart from x 923 to 1083,
// so 14 units stay free between neighbours.
constinit const Skin FADER_18X68{"fader_18x68", FADER_18X68_FRAMES, 270.0f, 0.0f};
// The small knob, used for the operator rows, the LFOs, the stack settings and the effect details.
// Both knob skins end in 360 where every other skin has 0, so a new knob skin should be copied
// from one of these two and not from a key.
constinit const Skin KNOB_24{"knob_24", KNOB_24_FRAMES, 270.0f, 360.0f};
// The larger knob, used for feedback, glide, the filter and master sections, the ratio knobs of an
// operator page and the mix of each effect.
constinit const Skin KNOB_30{"knob_30", KNOB_30_FRAMES, 270.0f, 360.0f};
// Only filter_enable uses this skin, so its size can change without touching another control.
constinit const Skin KEY_18X12{"key_18x12", KEY_18X12_FRAMES, 270.0f, 0.0f};
// Shared by the four filter mode and two slope keys. They form two columns at x 342 and 389, and
// 44 units of width leave a gap of 3.
constinit const Skin KEY_44X17{"key_44x17", KEY_44X17_FRAMES, 270.0f, 0.0f};
// For the two quality keys. With 4 units between them they span 46 + 4 + 46 = 96, the width of the
// limiter key above, so the three line up at both sides.
constinit const Skin KEY_46X17{"key_46x17", KEY_46X17_FRAMES, 270.0f, 0.0f};
// Serves radios and plain switches alike: the two assign_mode keys, legato, and the sync and
// ping-pong keys of the delay page. The kind comes from the control, not from the skin.
constinit const Skin KEY_50X17{"key_50x17", KEY_50X17_FRAMES, 270.0f, 0.0f};
// For the six operator tabs. A tab at y 97 with height 22 and its knobs at y 96 with height 24
// share the centre line y 108; rows follow every 38 units.
constinit const Skin KEY_50X22{"key_50x22", KEY_50X22_FRAMES, 270.0f, 0.0f};
// Only filter_cutoff_tuned uses this skin, the switch that makes CutoffKnob move in whole notes.
constinit const Skin KEY_52X14{"key_52x14", KEY_52X14_FRAMES, 270.0f, 0.0f};
// For the four effect tabs, stacked every 22 units from y 444, which leaves 3 units between them.
constinit const Skin KEY_54X19{"key_54x19", KEY_54X19_FRAMES, 270.0f, 0.0f};
// The on switch of each effect. All four sit at the same rectangle on different pages, so the
// switch stays in place when the user changes tabs.
constinit const Skin KEY_56X17{"key_56x17", KEY_56X17_FRAMES, 270.0f, 0.0f};
// Lower than KEY_76X22 because two of them share the 44-unit area of the show group: 2 + 19 + 2 +
// 19 + 2 = 44. Two keys of 22 would fill it without any gap.
constinit const Skin KEY_76X19{"key_76x19", KEY_76X19_FRAMES, 270.0f, 0.0f};
// Used by both show tabs, mod_env_shape and curve_eg. The last is alone on its page, so it has
// room for the full 22 units.
constinit const Skin KEY_76X22{"key_76x22", KEY_76X22_FRAMES, 270.0f, 0.0f};
// For the ratio and fixed keys of every operator page, at y 224 and 242, so one pair of pictures
// serves twelve controls.
constinit const Skin KEY_90X15{"key_90x15", KEY_90X15_FRAMES, 270.0f, 0.0f};
// For the three stack_distrib radios, placed every 100 units from x 140, which leaves 6 between
// them.
constinit const Skin KEY_94X15{"key_94x15", KEY_94X15_FRAMES, 270.0f, 0.0f};
// Only limiter_on uses this skin; its width matches the quality pair below it.
constinit const Skin KEY_96X17{"key_96x17", KEY_96X17_FRAMES, 270.0f, 0.0f};

// Lists the skins in the order of their definitions. A new skin must be added here and the 17
// raised. Too many entries fail to compile, but a count that is too high compiles and leaves null
// pointers at the end.
const std::array<const Skin*, 17> ALL{&KEY_140X15, &FADER_18X68, &KNOB_24,   &KNOB_30,   &KEY_18X12,
                                      &KEY_44X17,  &KEY_46X17,   &KEY_50X17, &KEY_50X22, &KEY_52X14,
                                      &KEY_54X19,  &KEY_56X17,   &KEY_76X19, &KEY_76X22, &KEY_90X15,
                                      &KEY_94X15,  &KEY_96X17};
}  // namespace skins

// The place in this array is the group number used by ControlPage: 0 for fx, 1 for op, 2 for show,
// so ControlPage{1, 2} means the page of operator 3. AlgoLcd also picks its group by number,
// through PAGE_OP, so groups cannot be reordered here alone. The names must equal the group text
// of the tabs. The rectangle bounds the area that changes: show, from 814, 162 to 890, 206, lies
// inside op, which runs from 448, 54 to 904, 320.
constinit const std::array<PageGroup, PAGE_GROUP_COUNT> PAGES{{
    {"fx", FX_PAGES, {448, 436, 456, 104}},
    {"op", OP_PAGES, {448, 54, 456, 266}},
    {"show", SHOW_PAGES, {814, 162, 76, 44}},
}};

// Fields: rect, id, skin, kind, position, group, index, page (group, page).
constinit const std::array<Control, CONTROL_COUNT> CONTROLS{{
    {{212, 19, 276, 18}, "program", nullptr, ControlKind::Preset, 0, "", 0, std::nullopt},
    {{508, 16, 58, 22}, "browse", nullptr, ControlKind::Action, 0, "", 1, std::nullopt},
    {{570, 16, 44, 22}, "save", nullptr, ControlKind::Action, 0, "", 2, std::nullopt},
    {{618, 16, 58, 22}, "save_as", nullptr, ControlKind::Action, 0, "", 3, std::nullopt},
    {{692, 16, 66, 22}, "random", nullptr, ControlKind::Action, 0, "", 4, std::nullopt},
    {{1028, 16, 76, 22}, "matrix", nullptr, ControlKind::Action, 0, "", 5, std::nullopt},
    {{21, 82, 184, 180}, "algo", nullptr, ControlKind::Canvas, 0, "", 6, std::nullopt},
    {{14, 280, 30, 22}, "algo_prev", nullptr, ControlKind::Action, 0, "", 7, std::nullopt},
    {{48, 280, 30, 22}, "algo_next", nullptr, ControlKind::Action, 0, "", 8, std::nullopt},
    {{82, 280, 50, 22}, "algo_pick", nullptr, ControlKind::Action, 0, "", 9, std::nullopt},
    {{165, 273, 30, 30}, "feedback", &skins::KNOB_30, ControlKind::Knob, 0, "", 10, std::nullopt},
    {{234, 97, 50, 22}, "op_0", &skins::KEY_50X22, ControlKind::Tab, 0, "op", 11, std::nullopt},
    {{294, 96, 24, 24}, "op1_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 12, std::nullopt},
    {{338, 96, 24, 24}, "op1_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 13, std::nullopt},
    {{382, 96, 24, 24}, "op1_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 14, std::nullopt},
    {{412, 101, 28, 14}, "op1_role", nullptr, ControlKind::Canvas, 0, "", 15, std::nullopt},
    {{234, 135, 50, 22}, "op_1", &skins::KEY_50X22, ControlKind::Tab, 1, "op", 16, std::nullopt},
    {{294, 134, 24, 24}, "op2_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 17, std::nullopt},
    {{338, 134, 24, 24}, "op2_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 18, std::nullopt},
    {{382, 134, 24, 24}, "op2_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 19, std::nullopt},
    {{412, 139, 28, 14}, "op2_role", nullptr, ControlKind::Canvas, 0, "", 20, std::nullopt},
    {{234, 173, 50, 22}, "op_2", &skins::KEY_50X22, ControlKind::Tab, 2, "op", 21, std::nullopt},
    {{294, 172, 24, 24}, "op3_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 22, std::nullopt},
    {{338, 172, 24, 24}, "op3_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 23, std::nullopt},
    {{382, 172, 24, 24}, "op3_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 24, std::nullopt},
    {{412, 177, 28, 14}, "op3_role", nullptr, ControlKind::Canvas, 0, "", 25, std::nullopt},
    {{234, 211, 50, 22}, "op_3", &skins::KEY_50X22, ControlKind::Tab, 3, "op", 26, std::nullopt},
    {{294, 210, 24, 24}, "op4_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 27, std::nullopt},
    {{338, 210, 24, 24}, "op4_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 28, std::nullopt},
    {{382, 210, 24, 24}, "op4_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 29, std::nullopt},
    {{412, 215, 28, 14}, "op4_role", nullptr, ControlKind::Canvas, 0, "", 30, std::nullopt},
    {{234, 249, 50, 22}, "op_4", &skins::KEY_50X22, ControlKind::Tab, 4, "op", 31, std::nullopt},
    {{294, 248, 24, 24}, "op5_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 32, std::nullopt},
    {{338, 248, 24, 24}, "op5_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 33, std::nullopt},
    {{382, 248, 24, 24}, "op5_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 34, std::nullopt},
    {{412, 253, 28, 14}, "op5_role", nullptr, ControlKind::Canvas, 0, "", 35, std::nullopt},
    {{234, 287, 50, 22}, "op_5", &skins::KEY_50X22, ControlKind::Tab, 5, "op", 36, std::nullopt},
    {{294, 286, 24, 24}, "op6_level", &skins::KNOB_24, ControlKind::Knob, 0, "", 37, std::nullopt},
    {{338, 286, 24, 24}, "op6_pan", &skins::KNOB_24, ControlKind::Knob, 0, "", 38, std::nullopt},
    {{382, 286, 24, 24}, "op6_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 39, std::nullopt},
    {{412, 291, 28, 14}, "op6_role", nullptr, ControlKind::Canvas, 0, "", 40, std::nullopt},
    {{814, 92, 76, 22}, "show_0", &skins::KEY_76X22, ControlKind::Tab, 0, "show", 41, std::nullopt},
    {{814, 118, 76, 22}, "show_1", &skins::KEY_76X22, ControlKind::Tab, 1, "show", 42, std::nullopt},
    {{926, 96, 124, 72}, "peg", nullptr, ControlKind::Canvas, 0, "", 43, std::nullopt},
    {{1068, 108, 24, 24}, "peg_depth", &skins::KNOB_24, ControlKind::Knob, 0, "", 44, std::nullopt},
    {{923, 198, 18, 68}, "mod_env_delay", &skins::FADER_18X68, ControlKind::Fader, 0, "", 45, std::nullopt},
    {{955, 198, 18, 68}, "mod_env_a", &skins::FADER_18X68, ControlKind::Fader, 0, "", 46, std::nullopt},
    {{987, 198, 18, 68}, "mod_env_hold", &skins::FADER_18X68, ControlKind::Fader, 0, "", 47, std::nullopt},
    {{1019, 198, 18, 68}, "mod_env_d", &skins::FADER_18X68, ControlKind::Fader, 0, "", 48, std::nullopt},
    {{1051, 198, 18, 68}, "mod_env_s", &skins::FADER_18X68, ControlKind::Fader, 0, "", 49, std::nullopt},
    {{1083, 198, 18, 68}, "mod_env_r", &skins::FADER_18X68, ControlKind::Fader, 0, "", 50, std::nullopt},
    {{1026, 288, 76, 22}, "mod_env_shape", &skins::KEY_76X22, ControlKind::Button, 0, "", 51, std::nullopt},
    {{14, 358, 50, 17},
     "assign_mode_0",
     &skins::KEY_50X17,
     ControlKind::Radio,
     0,
     "assign_mode",
     52,
     std::nullopt},
    {{14, 378, 50, 17},
     "assign_mode_1",
     &skins::KEY_50X17,
     ControlKind::Radio,
     1,
     "assign_mode",
     53,
     std::nullopt},
    {{14, 398, 50, 17}, "legato", &skins::KEY_50X17, ControlKind::Button, 0, "", 54, std::nullopt},
    {{83, 363, 30, 30}, "glide_time", &skins::KNOB_30, ControlKind::Knob, 0, "", 55, std::nullopt},
    {{154, 362, 24, 24}, "stack_density", &skins::KNOB_24, ControlKind::Knob, 0, "", 56, std::nullopt},
    {{214, 362, 24, 24}, "stack_detune", &skins::KNOB_24, ControlKind::Knob, 0, "", 57, std::nullopt},
    {{274, 362, 24, 24}, "stack_spread", &skins::KNOB_24, ControlKind::Knob, 0, "", 58, std::nullopt},
    {{334, 362, 24, 24}, "stack_phase", &skins::KNOB_24, ControlKind::Knob, 0, "", 59, std::nullopt},
    {{140, 407, 94, 15},
     "stack_distrib_0",
     &skins::KEY_94X15,
     ControlKind::Radio,
     0,
     "stack_distrib",
     60,
     std::nullopt},
    {{240, 407, 94, 15},
     "stack_distrib_1",
     &skins::KEY_94X15,
     ControlKind::Radio,
     1,
     "stack_distrib",
     61,
     std::nullopt},
    {{340, 407, 94, 15},
     "stack_distrib_2",
     &skins::KEY_94X15,
     ControlKind::Radio,
     2,
     "stack_distrib",
     62,
     std::nullopt},
    {{478, 362, 24, 24}, "lfo1_shape", &skins::KNOB_24, ControlKind::Knob, 0, "", 63, std::nullopt},
    {{550, 362, 24, 24}, "lfo1_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 64, std::nullopt},
    {{626, 362, 24, 24}, "lfo2_shape", &skins::KNOB_24, ControlKind::Knob, 0, "", 65, std::nullopt},
    {{702, 362, 24, 24}, "lfo2_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 66, std::nullopt},
    {{778, 362, 24, 24}, "lfo2_delay", &skins::KNOB_24, ControlKind::Knob, 0, "", 67, std::nullopt},
    {{854, 362, 24, 24}, "lfo2_fade", &skins::KNOB_24, ControlKind::Knob, 0, "", 68, std::nullopt},
    {{456, 407, 140, 15}, "lfo1_sync", &skins::KEY_140X15, ControlKind::Button, 0, "", 69, std::nullopt},
    {{608, 407, 140, 15}, "lfo2_sync", &skins::KEY_140X15, ControlKind::Button, 0, "", 70, std::nullopt},
    {{26, 471, 30, 30}, "hp_cutoff", &skins::KNOB_30, ControlKind::Knob, 0, "", 71, std::nullopt},
    {{92, 441, 18, 12}, "filter_enable", &skins::KEY_18X12, ControlKind::Button, 0, "", 72, std::nullopt},
    {{103, 471, 30, 30}, "filter_cutoff", &skins::KNOB_30, ControlKind::Knob, 0, "", 73, std::nullopt},
    {{159, 471, 30, 30}, "filter_resonance", &skins::KNOB_30, ControlKind::Knob, 0, "", 74, std::nullopt},
    {{215, 471, 30, 30}, "filter_drive", &skins::KNOB_30, ControlKind::Knob, 0, "", 75, std::nullopt},
    {{271, 471, 30, 30}, "filter_keytrack", &skins::KNOB_30, ControlKind::Knob, 0, "", 76, std::nullopt},
    {{92, 520, 52, 14},
     "filter_cutoff_tuned",
     &skins::KEY_52X14,
     ControlKind::Button,
     0,
     "",
     77,
     std::nullopt},
    {{342, 468, 44, 17},
     "filter_mode_0",
     &skins::KEY_44X17,
     ControlKind::Radio,
     0,
     "filter_mode",
     78,
     std::nullopt},
    {{389, 468, 44, 17},
     "filter_mode_1",
     &skins::KEY_44X17,
     ControlKind::Radio,
     1,
     "filter_mode",
     79,
     std::nullopt},
    {{342, 489, 44, 17},
     "filter_mode_2",
     &skins::KEY_44X17,
     ControlKind::Radio,
     2,
     "filter_mode",
     80,
     std::nullopt},
    {{389, 489, 44, 17},
     "filter_mode_3",
     &skins::KEY_44X17,
     ControlKind::Radio,
     3,
     "filter_mode",
     81,
     std::nullopt},
    {{342, 512, 44, 17},
     "filter_slope_0",
     &skins::KEY_44X17,
     ControlKind::Radio,
     0,
     "filter_slope",
     82,
     std::nullopt},
    {{389, 512, 44, 17},
     "filter_slope_1",
     &skins::KEY_44X17,
     ControlKind::Radio,
     1,
     "filter_slope",
     83,
     std::nullopt},
    {{456, 444, 54, 19}, "fx_0", &skins::KEY_54X19, ControlKind::Tab, 0, "fx", 84, std::nullopt},
    {{456, 466, 54, 19}, "fx_1", &skins::KEY_54X19, ControlKind::Tab, 1, "fx", 85, std::nullopt},
    {{456, 488, 54, 19}, "fx_2", &skins::KEY_54X19, ControlKind::Tab, 2, "fx", 86, std::nullopt},
    {{456, 510, 54, 19}, "fx_3", &skins::KEY_54X19, ControlKind::Tab, 3, "fx", 87, std::nullopt},
    {{928, 352, 168, 64}, "scope", nullptr, ControlKind::Canvas, 0, "", 88, std::nullopt},
    {{927, 429, 30, 30}, "master_volume", &skins::KNOB_30, ControlKind::Knob, 0, "", 89, std::nullopt},
    {{979, 429, 30, 30}, "master_tune", &skins::KNOB_30, ControlKind::Knob, 0, "", 90, std::nullopt},
    {{922, 482, 96, 17}, "limiter_on", &skins::KEY_96X17, ControlKind::Button, 0, "", 91, std::nullopt},
    {{922, 516, 46, 17}, "quality_0", &skins::KEY_46X17, ControlKind::Radio, 0, "quality", 92, std::nullopt},
    {{972, 516, 46, 17}, "quality_1", &skins::KEY_46X17, ControlKind::Radio, 1, "quality", 93, std::nullopt},
    {{1045, 427, 20, 92}, "output", nullptr, ControlKind::Meter, 0, "", 94, std::nullopt},
    {{1077, 427, 6, 92}, "gain_reduction", nullptr, ControlKind::Meter, 0, "", 95, std::nullopt},
    {{526, 463, 24, 24}, "dyn_threshold", &skins::KNOB_24, ControlKind::Knob, 0, "", 96, ControlPage{0, 0}},
    {{622, 463, 24, 24}, "dyn_ratio", &skins::KNOB_24, ControlKind::Knob, 0, "", 97, ControlPage{0, 0}},
    {{718, 463, 24, 24}, "dyn_drive", &skins::KNOB_24, ControlKind::Knob, 0, "", 98, ControlPage{0, 0}},
    {{526, 503, 24, 24}, "dyn_attack", &skins::KNOB_24, ControlKind::Knob, 0, "", 99, ControlPage{0, 0}},
    {{622, 503, 24, 24}, "dyn_release", &skins::KNOB_24, ControlKind::Knob, 0, "", 100, ControlPage{0, 0}},
    {{718, 503, 24, 24}, "dyn_makeup", &skins::KNOB_24, ControlKind::Knob, 0, "", 101, ControlPage{0, 0}},
    {{838, 460, 56, 17}, "dyn_on", &skins::KEY_56X17, ControlKind::Button, 0, "", 102, ControlPage{0, 0}},
    {{851, 486, 30, 30}, "dyn_mix", &skins::KNOB_30, ControlKind::Knob, 0, "", 103, ControlPage{0, 0}},
    {{526, 463, 24, 24}, "phaser_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 104, ControlPage{0, 1}},
    {{622, 463, 24, 24}, "phaser_depth", &skins::KNOB_24, ControlKind::Knob, 0, "", 105, ControlPage{0, 1}},
    {{526, 503, 24, 24},
     "phaser_feedback",
     &skins::KNOB_24,
     ControlKind::Knob,
     0,
     "",
     106,
     ControlPage{0, 1}},
    {{622, 503, 24, 24}, "phaser_spread", &skins::KNOB_24, ControlKind::Knob, 0, "", 107, ControlPage{0, 1}},
    {{838, 460, 56, 17}, "phaser_on", &skins::KEY_56X17, ControlKind::Button, 0, "", 108, ControlPage{0, 1}},
    {{851, 486, 30, 30}, "phaser_mix", &skins::KNOB_30, ControlKind::Knob, 0, "", 109, ControlPage{0, 1}},
    {{526, 463, 24, 24}, "delay_time", &skins::KNOB_24, ControlKind::Knob, 0, "", 110, ControlPage{0, 2}},
    {{526, 503, 24, 24}, "delay_feedback", &skins::KNOB_24, ControlKind::Knob, 0, "", 111, ControlPage{0, 2}},
    {{622, 463, 24, 24}, "delay_colour", &skins::KNOB_24, ControlKind::Knob, 0, "", 112, ControlPage{0, 2}},
    {{764, 467, 50, 17}, "delay_sync", &skins::KEY_50X17, ControlKind::Button, 0, "", 113, ControlPage{0, 2}},
    {{764, 507, 50, 17},
     "delay_pingpong",
     &skins::KEY_50X17,
     ControlKind::Button,
     0,
     "",
     114,
     ControlPage{0, 2}},
    {{838, 460, 56, 17}, "delay_on", &skins::KEY_56X17, ControlKind::Button, 0, "", 115, ControlPage{0, 2}},
    {{851, 486, 30, 30}, "delay_mix", &skins::KNOB_30, ControlKind::Knob, 0, "", 116, ControlPage{0, 2}},
    {{526, 463, 24, 24}, "reverb_size", &skins::KNOB_24, ControlKind::Knob, 0, "", 117, ControlPage{0, 3}},
    {{622, 463, 24, 24}, "reverb_decay", &skins::KNOB_24, ControlKind::Knob, 0, "", 118, ControlPage{0, 3}},
    {{526, 503, 24, 24}, "reverb_damp", &skins::KNOB_24, ControlKind::Knob, 0, "", 119, ControlPage{0, 3}},
    {{838, 460, 56, 17}, "reverb_on", &skins::KEY_56X17, ControlKind::Button, 0, "", 120, ControlPage{0, 3}},
    {{851, 486, 30, 30}, "reverb_mix", &skins::KNOB_30, ControlKind::Knob, 0, "", 121, ControlPage{0, 3}},
    {{468, 84, 328, 108}, "op1_lcd", nullptr, ControlKind::Canvas, 0, "", 122, ControlPage{1, 0}},
    {{468, 230, 232, 20}, "op1_read", nullptr, ControlKind::Canvas, 0, "", 123, ControlPage{1, 0}},
    {{712, 224, 90, 15},
     "op1_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op1_ratio_mode",
     124,
     ControlPage{1, 0}},
    {{712, 242, 90, 15},
     "op1_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op1_ratio_mode",
     125,
     ControlPage{1, 0}},
    {{475, 263, 30, 30}, "op1_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 126, ControlPage{1, 0}},
    {{546, 263, 30, 30}, "op1_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 127, ControlPage{1, 0}},
    {{617, 263, 30, 30}, "op1_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 128, ControlPage{1, 0}},
    {{688, 263, 30, 30}, "op1_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 129, ControlPage{1, 0}},
    {{759, 263, 30, 30}, "op1_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 130, ControlPage{1, 0}},
    {{818, 232, 24, 24}, "op1_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 131, ControlPage{1, 0}},
    {{818, 275, 24, 24}, "op1_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 132, ControlPage{1, 0}},
    {{468, 84, 328, 108}, "op2_lcd", nullptr, ControlKind::Canvas, 0, "", 133, ControlPage{1, 1}},
    {{468, 230, 232, 20}, "op2_read", nullptr, ControlKind::Canvas, 0, "", 134, ControlPage{1, 1}},
    {{712, 224, 90, 15},
     "op2_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op2_ratio_mode",
     135,
     ControlPage{1, 1}},
    {{712, 242, 90, 15},
     "op2_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op2_ratio_mode",
     136,
     ControlPage{1, 1}},
    {{475, 263, 30, 30}, "op2_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 137, ControlPage{1, 1}},
    {{546, 263, 30, 30}, "op2_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 138, ControlPage{1, 1}},
    {{617, 263, 30, 30}, "op2_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 139, ControlPage{1, 1}},
    {{688, 263, 30, 30}, "op2_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 140, ControlPage{1, 1}},
    {{759, 263, 30, 30}, "op2_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 141, ControlPage{1, 1}},
    {{818, 232, 24, 24}, "op2_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 142, ControlPage{1, 1}},
    {{818, 275, 24, 24}, "op2_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 143, ControlPage{1, 1}},
    {{468, 84, 328, 108}, "op3_lcd", nullptr, ControlKind::Canvas, 0, "", 144, ControlPage{1, 2}},
    {{468, 230, 232, 20}, "op3_read", nullptr, ControlKind::Canvas, 0, "", 145, ControlPage{1, 2}},
    {{712, 224, 90, 15},
     "op3_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op3_ratio_mode",
     146,
     ControlPage{1, 2}},
    {{712, 242, 90, 15},
     "op3_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op3_ratio_mode",
     147,
     ControlPage{1, 2}},
    {{475, 263, 30, 30}, "op3_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 148, ControlPage{1, 2}},
    {{546, 263, 30, 30}, "op3_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 149, ControlPage{1, 2}},
    {{617, 263, 30, 30}, "op3_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 150, ControlPage{1, 2}},
    {{688, 263, 30, 30}, "op3_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 151, ControlPage{1, 2}},
    {{759, 263, 30, 30}, "op3_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 152, ControlPage{1, 2}},
    {{818, 232, 24, 24}, "op3_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 153, ControlPage{1, 2}},
    {{818, 275, 24, 24}, "op3_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 154, ControlPage{1, 2}},
    {{468, 84, 328, 108}, "op4_lcd", nullptr, ControlKind::Canvas, 0, "", 155, ControlPage{1, 3}},
    {{468, 230, 232, 20}, "op4_read", nullptr, ControlKind::Canvas, 0, "", 156, ControlPage{1, 3}},
    {{712, 224, 90, 15},
     "op4_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op4_ratio_mode",
     157,
     ControlPage{1, 3}},
    {{712, 242, 90, 15},
     "op4_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op4_ratio_mode",
     158,
     ControlPage{1, 3}},
    {{475, 263, 30, 30}, "op4_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 159, ControlPage{1, 3}},
    {{546, 263, 30, 30}, "op4_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 160, ControlPage{1, 3}},
    {{617, 263, 30, 30}, "op4_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 161, ControlPage{1, 3}},
    {{688, 263, 30, 30}, "op4_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 162, ControlPage{1, 3}},
    {{759, 263, 30, 30}, "op4_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 163, ControlPage{1, 3}},
    {{818, 232, 24, 24}, "op4_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 164, ControlPage{1, 3}},
    {{818, 275, 24, 24}, "op4_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 165, ControlPage{1, 3}},
    {{468, 84, 328, 108}, "op5_lcd", nullptr, ControlKind::Canvas, 0, "", 166, ControlPage{1, 4}},
    {{468, 230, 232, 20}, "op5_read", nullptr, ControlKind::Canvas, 0, "", 167, ControlPage{1, 4}},
    {{712, 224, 90, 15},
     "op5_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op5_ratio_mode",
     168,
     ControlPage{1, 4}},
    {{712, 242, 90, 15},
     "op5_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op5_ratio_mode",
     169,
     ControlPage{1, 4}},
    {{475, 263, 30, 30}, "op5_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 170, ControlPage{1, 4}},
    {{546, 263, 30, 30}, "op5_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 171, ControlPage{1, 4}},
    {{617, 263, 30, 30}, "op5_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 172, ControlPage{1, 4}},
    {{688, 263, 30, 30}, "op5_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 173, ControlPage{1, 4}},
    {{759, 263, 30, 30}, "op5_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 174, ControlPage{1, 4}},
    {{818, 232, 24, 24}, "op5_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 175, ControlPage{1, 4}},
    {{818, 275, 24, 24}, "op5_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 176, ControlPage{1, 4}},
    {{468, 84, 328, 108}, "op6_lcd", nullptr, ControlKind::Canvas, 0, "", 177, ControlPage{1, 5}},
    {{468, 230, 232, 20}, "op6_read", nullptr, ControlKind::Canvas, 0, "", 178, ControlPage{1, 5}},
    {{712, 224, 90, 15},
     "op6_ratio_mode_0",
     &skins::KEY_90X15,
     ControlKind::Radio,
     0,
     "op6_ratio_mode",
     179,
     ControlPage{1, 5}},
    {{712, 242, 90, 15},
     "op6_ratio_mode_1",
     &skins::KEY_90X15,
     ControlKind::Radio,
     1,
     "op6_ratio_mode",
     180,
     ControlPage{1, 5}},
    {{475, 263, 30, 30}, "op6_num", &skins::KNOB_30, ControlKind::Knob, 0, "", 181, ControlPage{1, 5}},
    {{546, 263, 30, 30}, "op6_denom", &skins::KNOB_30, ControlKind::Knob, 0, "", 182, ControlPage{1, 5}},
    {{617, 263, 30, 30}, "op6_fine", &skins::KNOB_30, ControlKind::Knob, 0, "", 183, ControlPage{1, 5}},
    {{688, 263, 30, 30}, "op6_detune", &skins::KNOB_30, ControlKind::Knob, 0, "", 184, ControlPage{1, 5}},
    {{759, 263, 30, 30}, "op6_fixed_hz", &skins::KNOB_30, ControlKind::Knob, 0, "", 185, ControlPage{1, 5}},
    {{818, 232, 24, 24}, "op6_vel_sens", &skins::KNOB_24, ControlKind::Knob, 0, "", 186, ControlPage{1, 5}},
    {{818, 275, 24, 24}, "op6_ks_rate", &skins::KNOB_24, ControlKind::Knob, 0, "", 187, ControlPage{1, 5}},
    {{814, 164, 76, 22}, "curve_eg", &skins::KEY_76X22, ControlKind::Button, 0, "", 188, ControlPage{2, 0}},
    {{814, 164, 76, 19}, "curve_left", &skins::KEY_76X19, ControlKind::Button, 0, "", 189, ControlPage{2, 1}},
    {{814, 185, 76, 19},
     "curve_right",
     &skins::KEY_76X19,
     ControlKind::Button,
     0,
     "",
     190,
     ControlPage{2, 1}},
}};

// Ties the tables together. In CONTROLS each entry's index equals its place, 0 to 190, and
// controls_for() pushes its bindings in that same order. Controls on different pages may share a
// rectangle: 526, 463 holds dyn_threshold, phaser_rate, delay_time and reverb_size, and only the
// page field separates them. Entries without a page, the tabs among them, belong to no page. For a
// radio or a tab, position is its place within the group: filter_mode_2 has position 2.
constinit const Layout LAYOUT{CONTROLS, PAGES, FACEPLATE_WIDTH, FACEPLATE_HEIGHT};

}  // namespace zorta
