#include "tessaplate-core/raster.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace tessaplate_core;

namespace {

Pixmap solid(std::uint32_t w, std::uint32_t h, Pixel p) {
    Pixmap out(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out.set_pixel(x, y, p);
    return out;
}

// Every pixel different, so any resampling shows.
Pixmap ramp(std::uint32_t w, std::uint32_t h) {
    Pixmap out(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out.set_pixel(x, y, Pixel{std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x * y), 255});
    return out;
}

constexpr Pixel RED{200, 0, 0, 255}, GREEN{0, 200, 0, 255}, BLUE{0, 0, 200, 255};

// An image whose variants at 1, 1.5 and 2 are solid red, green and blue PNGs of the rounded size.
struct Fixture {
    std::array<std::vector<std::uint8_t>, 3> png;
    std::array<ImageVariant, 3> variants;
    Image image;

    Fixture(float w, float h) {
        const float scales[] = {1.0f, 1.5f, 2.0f};
        const Pixel colours[] = {RED, GREEN, BLUE};
        for (int i = 0; i < 3; ++i) {
            const PhysicalSize s = physical_size(w, h, scales[i]);
            png[i] = encode_png(solid(s.width, s.height, colours[i]));
            variants[i] = {scales[i], png[i]};
        }
        image = Image{Image::PNG_BYTES, variants, w, h};
    }
};

}  // namespace

TEST(Raster, PhysicalSizeRoundsHalvesAwayAndIsAtLeastOne) {
    EXPECT_EQ(physical_size(1120, 546, 1.25f), (PhysicalSize{1400, 683}));  // 682.5 rounds up
    EXPECT_EQ(physical_size(18, 10.8f, 1.5f), (PhysicalSize{27, 16}));
    EXPECT_EQ(physical_size(18, 10.8f, 2.0f), (PhysicalSize{36, 22}));
    EXPECT_EQ(physical_size(0.2f, std::numeric_limits<float>::quiet_NaN(), 1.0f), (PhysicalSize{1, 1}));
    EXPECT_EQ(physical_size(1e30f, 1, 1.0f).width, std::numeric_limits<std::uint32_t>::max());
}

// Which variant each scale decodes, and the size it ends up at. The resampled sizes keep the
// colour right to the edge: the source pads rather than fading into transparency.
TEST(Raster, VariantChoiceAndResampling) {
    Fixture f(1120, 546);
    struct Case {
        float scale;
        Pixel colour;
        PhysicalSize size;
    } cases[] = {
        {1.0f, RED, {1120, 546}},    {1.5f, GREEN, {1680, 819}}, {2.0f, BLUE, {2240, 1092}},
        {1.25f, GREEN, {1400, 683}}, {0.75f, RED, {840, 410}},   {3.0f, BLUE, {3360, 1638}},
    };
    for (const Case& c : cases) {
        EmbeddedRaster raster(f.image, FACEPLATE_FALLBACK);
        const Pixmap& p = raster.faceplate(c.scale);
        EXPECT_EQ(raster.decodes(), 1u) << c.scale;
        ASSERT_EQ(p.width(), c.size.width) << c.scale;
        ASSERT_EQ(p.height(), c.size.height) << c.scale;
        for (auto [x, y] : {std::pair{0u, 0u},
                            {p.width() - 1, p.height() - 1},
                            {p.width() / 2, 0u},
                            {0u, p.height() - 1},
                            {p.width() / 2, p.height() / 2}}) {
            EXPECT_EQ(p.pixel(x, y), c.colour) << "scale " << c.scale << " at " << x << "," << y;
        }
    }
}

TEST(Raster, KeepsTheTwoMostRecentScales) {
    Fixture f(112, 54);
    EmbeddedRaster raster(f.image, FACEPLATE_FALLBACK);
    raster.faceplate(1.0f);
    raster.faceplate(2.0f);
    raster.faceplate(1.5f);
    EXPECT_EQ(raster.decodes(), 3u);
    EXPECT_EQ(raster.cached_scales(), (std::vector<float>{2.0f, 1.5f}));
    EXPECT_EQ(raster.faceplate(2.0f).pixel(0, 0), BLUE);  // a hit: no decode, moved to the end
    EXPECT_EQ(raster.decodes(), 3u);
    EXPECT_EQ(raster.cached_scales(), (std::vector<float>{1.5f, 2.0f}));
    raster.faceplate(1.0f);
    EXPECT_EQ(raster.decodes(), 4u);
    EXPECT_EQ(raster.cached_scales(), (std::vector<float>{2.0f, 1.0f}));
}

// The art of a size that is fractional at some scale (the fader cap, 18 x 10.8) is stored at the
// rounded size, and is then taken as decoded at every native scale.
TEST(Raster, NativeScalesOfFractionalSizesAreNotResampled) {
    std::array<std::vector<std::uint8_t>, 3> png;
    std::array<Pixmap, 3> expected;
    std::array<ImageVariant, 3> variants;
    const float scales[] = {1.0f, 1.5f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        const PhysicalSize s = physical_size(18, 10.8f, scales[i]);
        expected[i] = ramp(s.width, s.height);
        png[i] = encode_png(expected[i]);
        variants[i] = {scales[i], png[i]};
    }
    const Image cap{Image::PNG_BYTES, variants, 18, 10.8f};
    EmbeddedRaster raster(cap, TRANSPARENT_FALLBACK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(raster.faceplate(scales[i]).bytes(), expected[i].bytes()) << scales[i];
    }
}

TEST(Raster, MissingArtFillsWithTheFallback) {
    const std::array<ImageVariant, 2> empty{{{1.0f, {}}, {2.0f, {}}}};
    struct Case {
        Image image;
        ColourF fallback;
        Pixel expected;
    } cases[] = {
        {Image{Image::PNG_BYTES, {}, 5, 3}, FACEPLATE_FALLBACK, {32, 32, 36, 255}},     // no variants
        {Image{Image::PNG_BYTES, empty, 5, 3}, FACEPLATE_FALLBACK, {32, 32, 36, 255}},  // no bytes
        {Image{Image::PNG_BYTES, empty, 5, 3}, TRANSPARENT_FALLBACK, {0, 0, 0, 0}},
        {Image{Image::PNG_BYTES, {}, 5, 3},
         ColourF{1.0f, 0.5f, 0.0f, 0.5f},
         {128, 64, 0, 128}},  // premultiplied
    };
    for (const Case& c : cases) {
        EmbeddedRaster raster(c.image, c.fallback);
        const Pixmap& p = raster.faceplate(2.0f);
        ASSERT_EQ(p.width(), 10u);
        ASSERT_EQ(p.height(), 6u);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 10; ++x)
                ASSERT_EQ(p.pixel(x, y), c.expected) << x << "," << y;
        EXPECT_EQ(raster.decodes(), 0u);
    }
}

TEST(RasterDeathTest, CorruptPngStops) {
    Fixture f(16, 8);
    std::vector<std::uint8_t> broken = f.png[1];
    broken.resize(broken.size() / 2);
    f.variants[1].data = broken;
    EmbeddedRaster raster(f.image, FACEPLATE_FALLBACK);
    EXPECT_EQ(raster.faceplate(1.0f).pixel(0, 0), RED);  // the other variants still decode
    EXPECT_DEATH(raster.faceplate(1.25f), "faceplate PNG for scale 1\\.5 \\(embedded\\) is corrupt: .+");
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    f.variants[2].data = junk;
    EXPECT_DEATH(raster.faceplate(2.0f), "faceplate PNG for scale 2 \\(embedded\\) is corrupt: .+");
}

// Store-keyed variants: a missing key is wanted once and the fallback drawn; once the store holds
// the key (a new generation) the raster decodes it, and a later generation decodes it again.
TEST(Raster, StoreKeyedVariants) {
    const std::string_view k1 = "raster-test/a@1x.png", k2 = "raster-test/a@2x.png";
    const std::array<ImageVariant, 2> keyed{{
        {1.0f, {reinterpret_cast<const std::uint8_t*>(k1.data()), k1.size()}},
        {2.0f, {reinterpret_cast<const std::uint8_t*>(k2.data()), k2.size()}},
    }};
    const Image image{Image::ASSET_KEY, keyed, 4, 2};
    assets::Store& st = assets::store();
    EmbeddedRaster raster(image, FACEPLATE_FALLBACK);

    EXPECT_EQ(raster.faceplate(2.0f).pixel(0, 0), (Pixel{32, 32, 36, 255}));
    raster.want(2.0f);
    raster.want(1.0f);
    std::vector<std::string> wanted(st.wanted().end() - 2, st.wanted().end());
    EXPECT_EQ(wanted, (std::vector<std::string>{std::string(k2), std::string(k1)}));
    EXPECT_EQ(raster.faceplate(2.0f).pixel(0, 0), (Pixel{32, 32, 36, 255}));  // same generation: a hit

    // Only the 1x asset arrives: scale 2 takes it, upscaled, and the 2x key stays wanted.
    st.put(std::string(k1), std::make_shared<std::vector<std::uint8_t>>(encode_png(solid(4, 2, RED))));
    EXPECT_EQ(raster.faceplate(2.0f).pixel(7, 3), RED);
    EXPECT_EQ(raster.decodes(), 1u);
    st.put(std::string(k2), std::make_shared<std::vector<std::uint8_t>>(encode_png(solid(8, 4, BLUE))));
    EXPECT_EQ(raster.faceplate(2.0f).pixel(7, 3), BLUE);
    EXPECT_EQ(raster.decodes(), 2u);
    EXPECT_EQ(raster.cached_scales(), (std::vector<float>{2.0f}));  // the stale entry went
}

TEST(SkinCache, SharesBySkinIdentityAndAnnouncesOncePerScale) {
    Fixture f(24, 24);
    const std::array<Image, 2> frames{{f.image, f.image}};
    const Skin a{"knob_24", frames, 270.0f, 360.0f};
    const Skin b{"knob_24", frames, 270.0f, 360.0f};  // equal content, another definition
    SkinCache cache;
    auto a1 = cache.get(a), a2 = cache.get(a), b1 = cache.get(b);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b1);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(a1->frame_count(), 2u);
    EXPECT_EQ(a1->prepared_scale(), std::nullopt);
    EXPECT_TRUE(a1->prepare(1.5f));
    EXPECT_FALSE(a2->prepare(1.5f));
    EXPECT_TRUE(a2->prepare(2.0f));
    EXPECT_EQ(a1->prepared_scale(), 2.0f);
    EXPECT_EQ(a1->frame(1).faceplate(1.0f).pixel(0, 0), RED);
}

TEST(SkinRasterDeathTest, ExclusiveUseAndFrameRange) {
    const std::array<Image, 1> frames{{Image{Image::PNG_BYTES, {}, 4, 4}}};
    const Skin skin{"cap", frames, 270.0f, 0.0f};
    SkinRaster raster(skin);
    { auto use = raster.use(); }
    auto again = raster.use();  // released by the first
    EXPECT_DEATH(raster.use(), "already in use");
    EXPECT_DEATH(raster.frame(1), "index 1 out of range for 1");
}
