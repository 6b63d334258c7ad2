// The binding layer driven through the C records, with a small parameter table of its own.

#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"
#include "tessaplate-clap/gui_size.hpp"
#include "tessaplate-clap/params.hpp"
#include "tessaplate-clap/text.hpp"
#include "test-support/clap_test_host.hpp"

namespace {

using namespace tessaplate_clap;
namespace abi = tessaplate_clap::abi;
using tessaplate_model::Curve;
using tessaplate_model::ParamSpec;
using tessaplate_model::SpecKind;
using test_support::clap::TestHost;

// The last label is one character of three bytes, which lets the text tests ask for a label that a
// small buffer cannot hold.
constexpr std::array<std::string_view, 3> SHAPES{"Sine", "Tri", "—"};

// 255 bytes of 'a' followed by a 3-byte character: the name field must not end inside it.
const std::string LONG_NAME = std::string(254, 'a') + "—z";

// The ids 10 to 40 differ from the indices 0 to 3, so code that mixes up the two fails the tests.
// Each entry covers another case: stepped with labels, continuous with curve and unit, a toggle
// that is not automatable, and a name too long for the host's field.
const std::array<ParamSpec, 4> GOOD_TABLE{{
    {.kind = SpecKind::stepped(SHAPES), .name = "Shape", .min = 0, .max = 2, .default_value = 1, .id = 10},
    {.kind = SpecKind::continuous(),
     .curve = Curve::skew(100.0f),
     .name = "Freq",
     .unit = "Hz",
     .min = 1,
     .max = 9772,
     .default_value = 440,
     .id = 20,
     .decimals = 1},
    {.kind = SpecKind::toggle(),
     .name = "Hidden",
     .min = 0,
     .max = 1,
     .default_value = 0,
     .id = 30,
     .automatable = false},
    {.kind = SpecKind::continuous(),
     .name = LONG_NAME,
     .min = 0,
     .max = 1,
     .default_value = 0.5f,
     .id = 40,
     .decimals = 2},
}};

// B and C share id 5 on purpose; init has to refuse this table and name both.
const std::array<ParamSpec, 3> SHARED_ID_TABLE{{
    {.name = "A", .id = 1},
    {.name = "B", .id = 5},
    {.name = "C", .id = 5},
}};

// Does nothing, since no test in this file processes audio. It only has to offer the methods that
// the binding layer expects of an engine.
struct SilentEngine {
    explicit SilentEngine(float) {}
    void process(tessaplate_bridge::engine::Channels) {}
    void note(const tessaplate_bridge::note::NoteEvent&) {}
    void set_param(std::uint32_t, float) {}
    void transport(const tessaplate_bridge::engine::TransportInfo&) {}
    void reset() {}
    void values(tessaplate_bridge::engine::ValueWriter) {}
    void meters(tessaplate_bridge::engine::MeterWriter) {}
    void begin_patch_change() {}
};

// Taking the table by reference as a template argument makes each table a product type of its own,
// so Entry<Good> and Entry<Bad> are separate types although both use the same plug-in id.
template <const auto& TABLE>
struct Product : tessaplate_clap::testing::MemoryPresets {
    using Engine = SilentEngine;
    static std::unique_ptr<Engine> make_engine(float rate) { return std::make_unique<Engine>(rate); }
    static std::unique_ptr<tessaplate::EditorState>
    make_editor(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
        return tessaplate_clap::testing::test_state(TABLE, std::move(link));
    }
    static const ProductInfo& info() noexcept {
        // The null pointer ends the list; CLAP gives no count for features.
        static constexpr const char* FEATURES[] = {"instrument", nullptr};
        static constexpr ProductInfo INFO{
            "org.example.test", "test", "Tests", "1.0", "", "", "", "", FEATURES};
        return INFO;
    }
    static std::span<const ParamSpec> params() noexcept { return TABLE; }
};

using Good = Product<GOOD_TABLE>;
using Bad = Product<SHARED_ID_TABLE>;

// A plug-in of product P together with the host that made it. With init false the plug-in is
// created but not initialised, so a test can call init itself and look at the result.
template <typename P>
struct Instance {
    TestHost host;
    const abi::clap_plugin_t* plugin = nullptr;
    explicit Instance(bool init = true) {
        host.use_factory(static_cast<const abi::clap_plugin_factory_t*>(
            Entry<P>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID)));
        plugin = init ? host.create(P::info().id) : host.create_uninitialised(P::info().id);
    }
    // The cast is unchecked: T must be the record type that belongs to the id.
    template <typename T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
    const abi::clap_plugin_params_t* params() const {
        return ext<abi::clap_plugin_params_t>(abi::CLAP_EXT_PARAMS);
    }
};

TEST(Text, CutsOnCharacterBoundaries) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::string_view expect;
    };
    // Traced for "a\xC3\xA9" with a limit of 2: after "a" the end is 1, the next character needs 2
    // bytes, and 1 + 2 exceeds 2, so the result is "a". With a limit of 3 the whole text fits.
    const Case cases[] = {
        {"440.0 Hz", 3, "440"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x80\x94x", 2, ""},
        {"\xE2\x80\x94x", 3, "\xE2\x80\x94"},
        {"abc", 0, ""},
        {"\xFF\xFEz", 2, "\xFF\xFE"},  // stray bytes count as characters of their own
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_prefix(c.text, c.max), c.expect) << c.text << " / " << c.max;
}

TEST(Text, CopyIntoHostBuffers) {
    char buf[8];
    // The fill makes an untouched buffer visible to the check that follows.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(copy_text("abc", buf, 0));
    EXPECT_EQ(buf[0], 'x');  // capacity 0 writes nothing
    EXPECT_FALSE(copy_text("abc", nullptr, 8));
    EXPECT_TRUE(copy_text("440.0 Hz", buf, 4));
    EXPECT_STREQ(buf, "440");
    // Capacity 1 has room for the NUL alone, which still counts as success.
    EXPECT_TRUE(copy_text("abc", buf, 1));
    EXPECT_STREQ(buf, "");
}

TEST(Text, Utf8Validity) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The refused texts are, in order: a sequence cut short, an overlong slash, the surrogate
    // U+D800, the value 0x110000 just past the last code point, a lone continuation byte, and a
    // bad byte after a good one.
    const Case cases[] = {
        {"plain", true}, {"\xC3\xA9", true},  {"\xE2\x80\x94", true},  {"\xF0\x9F\x8E\xB9", true},
        {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\x80", false}, {"a\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
}

TEST(GuiSize, SnapsToZoomSteps) {
    // 1.125 lies halfway between 1.0 and 1.25 and goes to the lower step. 1.4 is 0.1 from 1.5 and
    // 0.15 from 1.25, and 9.0 is held at the largest step.
    EXPECT_EQ(gui_size::nearest_zoom(1.125f), 1.0f);
    EXPECT_EQ(gui_size::nearest_zoom(1.4f), 1.5f);
    EXPECT_EQ(gui_size::nearest_zoom(9.0f), 2.0f);
    struct Case {
        std::uint32_t w, h, sw, sh;
    };
    // Both sides of a result come from one zoom of 1120 x 546. 1300 x 700 asks for about 1.16 by
    // width and 1.28 by height and gets 1.25, which is 1400 x 682.5, rounded to 683. The request
    // for 0 x 0 ends at the smallest step, 0.75, and the huge one at 2.0.
    const Case cases[] = {{1300, 700, 1400, 683},
                          {0, 0, 840, 410},
                          {1120, 546, 1120, 546},
                          {1680, 819, 1680, 819},
                          {100000, 100000, 2240, 1092}};
    for (const auto& c : cases) {
        const auto s = gui_size::snap(1120, 546, 1.0, c.w, c.h);
        EXPECT_EQ(s.width, c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.sh) << c.w << "x" << c.h;
    }
    const auto z = gui_size::at_zoom(1120, 546, 1.25f);
    EXPECT_EQ(z.width, 1400u);
    EXPECT_EQ(z.height, 683u);  // 682.5 rounds up
}

TEST(Entry, ReferenceCountedHolder) {
    using E = Entry<Good>;
    // The count belongs to the type and not to an object, and other tests in this process also
    // call get_factory, so it is brought to zero before anything is measured.
    while (E::count() > 0)
        E::deinit();
    EXPECT_NE(E::get_factory(abi::CLAP_PLUGIN_FACTORY_ID), nullptr);
    EXPECT_EQ(E::count(), 1u);  // get_factory builds with count 1
    E::deinit();
    EXPECT_EQ(E::count(), 0u);
    // Two inits need two deinits: the first deinit below leaves the count at 1. The path may be
    // null.
    EXPECT_TRUE(E::init("/ignored"));
    EXPECT_TRUE(E::init(nullptr));
    E::deinit();
    EXPECT_EQ(E::count(), 1u);
    E::deinit();
    E::deinit();  // not built: nothing happens
    EXPECT_EQ(E::count(), 0u);
    EXPECT_EQ(E::get_factory(nullptr), nullptr);
    // One character too many here and a shorter id on the next check: a comparison of prefixes
    // would accept one of them.
    EXPECT_EQ(E::get_factory("clap.plugin-factoryX"), nullptr);
    EXPECT_EQ(E::get_factory("clap.plugin"), nullptr);
}

TEST(Factory, CreatesOnlyForExactId) {
    auto* f =
        static_cast<const abi::clap_plugin_factory_t*>(Entry<Good>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    TestHost host;
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // There is one plug-in, so index 1 is already past the end.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), nullptr), nullptr);
    // The id with one character added and then with its last one missing, so neither direction of
    // a prefix match passes.
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "org.example.testX"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "org.example.tes"), nullptr);
    ::testing::internal::CaptureStderr();
    // Without a host there is no host log to write to, so the reason goes to stderr, headed by the
    // plug-in id.
    EXPECT_EQ(f->create_plugin(f, nullptr, "org.example.test"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("org.example.test: "), std::string::npos);
    // A host from before CLAP 1.0 has other record layouts: refused.
    TestHost old({.clap_version = {0, 26, 0}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(f->create_plugin(f, old.clap_host(), "org.example.test"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("org.example.test: "), std::string::npos);
    // 1.0.0 is the lowest version tried that has to be accepted, the other side of the limit from
    // 0.26.
    TestHost first({.clap_version = {1, 0, 0}});
    ASSERT_TRUE(first.use_factory(f));
    ASSERT_NE(first.create("org.example.test"), nullptr) << first.error();
}

TEST(Init, SharedIdFailsWithDetailOnStderr) {
    ::testing::internal::CaptureStderr();
    // Left uninitialised so that the failing init runs below with stderr already captured.
    Instance<Bad> inst(false);
    EXPECT_FALSE(inst.plugin->init(inst.plugin));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The full text is compared, so a second line on stderr would fail as well. The host's log
    // gets a shorter message that points here.
    EXPECT_EQ(err, "org.example.test: params \"B\" and \"C\" share id 5. Param ids must be unique\n");
    ASSERT_EQ(inst.host.errors.size(), 1u);
    EXPECT_EQ(inst.host.errors[0], "invalid parameter table (details on stderr)");
    // An instance whose init failed refuses everything that needs it, and says the host erred.
    inst.host.expect_breach("params.get_value called before init");
    // Announced before the call that causes it. Id 5 does exist in the table, so the refusal comes
    // from the failed init and not from an unknown id.
    double v = 0;
    EXPECT_FALSE(inst.params()->get_value(inst.plugin, 5, &v));
}

TEST(Init, WithoutHostLogFailuresGoToStderr) {
    // With no log extension on offer, HostLog has to fall back to stderr and put the severity in
    // front of the message.
    TestHost host({.log = false});
    HostLog log(host.clap_host());
    ::testing::internal::CaptureStderr();
    log.error("activated twice");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[CLAP_PLUGIN_ERROR] activated twice\n");
}

TEST(Params, InfoFlagsAndNames) {
    Instance<Good> inst;
    const auto* p = inst.params();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count(inst.plugin), 4u);
    struct Case {
        std::uint32_t index, id, flags;
    };
    // The continuous parameters carry 0x20 alone. The stepped one adds 0x10001. The toggle has
    // 0x10001 too, but as it is not automatable it loses 0x20 and carries 0x4 instead.
    const Case cases[] = {{0, 10, 0x10021}, {1, 20, 0x20}, {2, 30, 0x10005}, {3, 40, 0x20}};
    for (const auto& c : cases) {
        abi::clap_param_info_t info;
        // Filled with a nonzero pattern so that a field get_info forgets to write, such as the
        // null cookie or the empty module, fails the checks.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(p->get_info(inst.plugin, c.index, &info));
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(info.flags, c.flags) << c.index;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.module, "");
    }
    abi::clap_param_info_t info;
    ASSERT_TRUE(p->get_info(inst.plugin, 3, &info));
    // The field holds 256 bytes with its NUL, so 255 are left for text. 254 letters and a
    // character of 3 bytes make 257, and the cut falls back to 254.
    EXPECT_EQ(std::string(info.name), std::string(254, 'a'));  // the 3-byte character does not fit
    ASSERT_TRUE(p->get_info(inst.plugin, 1, &info));
    EXPECT_STREQ(info.name, "Freq");
    EXPECT_EQ(info.min_value, 1.0);
    EXPECT_EQ(info.max_value, 9772.0);
    EXPECT_EQ(info.default_value, 440.0);
    // Index 4 is one past the last parameter.
    EXPECT_FALSE(p->get_info(inst.plugin, 4, &info));
    EXPECT_FALSE(p->get_info(inst.plugin, 0, nullptr));
}

TEST(Params, TextsAtTheHostBoundary) {
    Instance<Good> inst;
    const auto* p = inst.params();
    char buf[64];
    // These calls take the parameter's id, 20, and not its index, 1. The single decimal and the
    // unit come from the table.
    ASSERT_TRUE(p->value_to_text(inst.plugin, 20, 440.0, buf, sizeof buf));
    EXPECT_STREQ(buf, "440.0 Hz");
    ASSERT_TRUE(p->value_to_text(inst.plugin, 20, 440.0, buf, 4));
    EXPECT_STREQ(buf, "440");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(p->value_to_text(inst.plugin, 20, 440.0, buf, 0));
    EXPECT_EQ(buf[0], 'x');
    EXPECT_FALSE(p->value_to_text(inst.plugin, 20, 440.0, nullptr, 8));
    ASSERT_TRUE(p->value_to_text(inst.plugin, 10, 2.0, buf, 3));  // "—" needs 3 bytes plus NUL
    EXPECT_STREQ(buf, "");

    // Starts from an empty list so that the count below covers just the two unknown ids, one error
    // each.
    inst.host.errors.clear();
    EXPECT_FALSE(p->value_to_text(inst.plugin, 99, 1.0, buf, sizeof buf));
    EXPECT_FALSE(p->value_to_text(inst.plugin, abi::CLAP_INVALID_ID, 1.0, buf, sizeof buf));
    ASSERT_EQ(inst.host.errors.size(), 2u);
    EXPECT_EQ(inst.host.errors[1], "Invalid param_id");

    struct Case {
        abi::clap_id id;
        const char* text;
        bool ok;
        double value;
    };
    // Labels match without regard to case or surrounding spaces, and a number typed for a stepped
    // parameter goes to the nearest step, 1.6 to 2. A trailing unit is accepted. The bad byte and
    // the "5" are separate literals because a hex escape would take the 5 as one more digit.
    const Case cases[] = {
        {10, " tri ", true, 1.0},
        {10, "SINE", true, 0.0},
        {10, "1.6", true, 2.0},
        {20, "12 Hz", true, 12.0},
        {20, "nan", false, 0},
        {20, "inf", false, 0},
        {20,
         "\xFF"
         "5",
         false, 0},
        {20, "", false, 0},
        {99, "1", false, 0},
        {abi::CLAP_INVALID_ID, "1", false, 0},
    };
    for (const auto& c : cases) {
        // Compared only after a success; what a refused text leaves in v is not tested.
        double v = -1;
        EXPECT_EQ(p->text_to_value(inst.plugin, c.id, c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    // A null text, a null result for the conversion and a null result for the current value are
    // each refused, though the id is good.
    EXPECT_FALSE(p->text_to_value(inst.plugin, 20, nullptr, &v));
    EXPECT_FALSE(p->text_to_value(inst.plugin, 20, "5", nullptr));
    EXPECT_FALSE(p->get_value(inst.plugin, 20, nullptr));
}

TEST(Params, HostValuesAreFiniteAndClamped) {
    const ParamSpec& freq = GOOD_TABLE[1];
    // Not a number and infinity give no value at all, while a finite number outside the range is
    // moved to the nearest limit.
    EXPECT_FALSE(params::host_value(freq, std::nan("")).has_value());
    EXPECT_FALSE(params::host_value(freq, INFINITY).has_value());
    EXPECT_EQ(*params::host_value(freq, 1e300), 9772.0f);  // beyond float range, still limited
    // The stepped parameter rounds the host's value to a whole step.
    EXPECT_EQ(*params::host_value(GOOD_TABLE[0], 1.5), 2.0f);
}

TEST(Plugin, NullArgumentsNeverCrash) {
    Instance<Good> inst;
    // Refused queries return null both for a missing id and for an unknown one, and the next check
    // passes a null plug-in to a good id.
    EXPECT_EQ(inst.plugin->get_extension(inst.plugin, nullptr), nullptr);
    EXPECT_EQ(inst.plugin->get_extension(inst.plugin, "clap.foo"), nullptr);
    EXPECT_EQ(inst.plugin->get_extension(nullptr, abi::CLAP_EXT_PARAMS), nullptr);
    const auto* gui = inst.ext<abi::clap_plugin_gui_t>(abi::CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    EXPECT_FALSE(gui->get_size(inst.plugin, nullptr, nullptr));
    EXPECT_FALSE(gui->get_preferred_api(inst.plugin, nullptr, nullptr));
    EXPECT_FALSE(gui->adjust_size(inst.plugin, nullptr, nullptr));
    EXPECT_FALSE(gui->set_parent(inst.plugin, nullptr));
    EXPECT_FALSE(gui->is_api_supported(inst.plugin, nullptr, false));
    const auto* ap = inst.ext<abi::clap_plugin_audio_ports_t>(abi::CLAP_EXT_AUDIO_PORTS);
    EXPECT_FALSE(ap->get(inst.plugin, 0, false, nullptr));
    const auto* np = inst.ext<abi::clap_plugin_note_ports_t>(abi::CLAP_EXT_NOTE_PORTS);
    EXPECT_FALSE(np->get(inst.plugin, 0, true, nullptr));
    // Both event lists are null and nothing is returned, so the test is that the call comes back.
    inst.params()->flush(inst.plugin, nullptr, nullptr);
}

TEST(Gui, X11EmbeddedOnly) {
    Instance<Good> inst;
    const auto* gui = inst.ext<abi::clap_plugin_gui_t>(abi::CLAP_EXT_GUI);
    EXPECT_TRUE(gui->is_api_supported(inst.plugin, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(inst.plugin, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(inst.plugin, "cocoa", false));
    const char* api = nullptr;
    // Starts as true so that the false checked below must have been written by the call.
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(inst.plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    // The sizes go in as the host's wish and come back as the nearest size the editor can take.
    std::uint32_t w = 1300, h = 700;
    ASSERT_TRUE(gui->adjust_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 683u);
    ASSERT_TRUE(gui->get_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 1120u);  // adjust_size leaves the zoom alone
    // Unlike adjust_size, this applies the zoom: 1300 x 700 is snapped to 1.25, and get_size then
    // reports the snapped size and not the one asked for.
    ASSERT_TRUE(gui->set_size(inst.plugin, 1300, 700));
    ASSERT_TRUE(gui->get_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 683u);
    abi::clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(inst.plugin, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    // The ratio is given by the base size, although the zoom is 1.25 by now.
    EXPECT_EQ(hints.aspect_ratio_width, 1120u);
    EXPECT_EQ(hints.aspect_ratio_height, 546u);
    EXPECT_TRUE(gui->show(inst.plugin));
    EXPECT_TRUE(gui->hide(inst.plugin));
    abi::clap_window_t window{};
    window.api = "x11";
    // The api is right but the window id is zero, which is not a usable handle.
    window.x11 = 0;
    inst.host.errors.clear();
    EXPECT_FALSE(gui->set_parent(inst.plugin, &window));
    ASSERT_EQ(inst.host.errors.size(), 1u);
    EXPECT_EQ(inst.host.errors[0], "host window has no usable handle");
    // A window of another api carries no X11 id, whatever its union holds.
    for (const char* api : {"cocoa", "wayland", static_cast<const char*>(nullptr)}) {
        window.api = api;
        window.x11 = 42;
        inst.host.errors.clear();
        EXPECT_FALSE(gui->set_parent(inst.plugin, &window));
        // Comparing the whole list also proves that each refusal logs exactly one error.
        EXPECT_EQ(inst.host.errors, std::vector<std::string>{"host window has no usable handle"});
    }
    // Set back to a good api, so that the refusal below cannot be blamed on the window record.
    window.api = "x11";
    // Floating windows are never made, so there is nothing to make transient.
    window.x11 = 42;
    EXPECT_FALSE(gui->set_transient(inst.plugin, &window));
}

// Sizes are physical pixels: the host's scale multiplies every size given and taken, and a
// scale that cannot be applied is refused and changes nothing.
TEST(Gui, HostScaleMakesPhysicalSizes) {
    Instance<Good> inst;
    const auto* gui = inst.ext<abi::clap_plugin_gui_t>(abi::CLAP_EXT_GUI);
    // INFINITY is a float, and the list needs one element type, hence the cast.
    for (double bad : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)})
        EXPECT_FALSE(gui->set_scale(inst.plugin, bad)) << bad;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(inst.plugin, &w, &h));
    // Still the unscaled width, so none of the refused scales took hold.
    EXPECT_EQ(w, 1120u);
    ASSERT_TRUE(gui->set_scale(inst.plugin, 2.0));
    ASSERT_TRUE(gui->get_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 2240u);
    EXPECT_EQ(h, 1092u);
    // 2600 x 1400 physical at scale 2 is 1300 x 700 logical: zoom 1.25.
    w = 2600;
    h = 1400;
    ASSERT_TRUE(gui->adjust_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 2800u);
    // Rounded once, after zoom and scale are both applied: 546 x 1.25 x 2 is exactly 1365.
    // Doubling the rounded logical height, 683, would give 1366.
    EXPECT_EQ(h, 1365u);
    // Takes physical pixels as well, and ends at the same size that adjust_size proposed.
    ASSERT_TRUE(gui->set_size(inst.plugin, 2600, 1400));
    ASSERT_TRUE(gui->get_size(inst.plugin, &w, &h));
    EXPECT_EQ(w, 2800u);
    EXPECT_EQ(h, 1365u);
}

}  // namespace
