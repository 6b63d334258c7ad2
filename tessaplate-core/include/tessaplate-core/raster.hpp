#pragma once
// Decoded art at the physical size a scale needs: the faceplate source the compositor draws from,
// the per-frame rasters of sprite skins shared by every widget with the same skin, and the
// per-thread asset store that store-keyed image variants are read from. Editor thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"

namespace tessaplate_core {

// Logical width and height, faceplate pixels.
struct LogicalSize {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The faceplate fill where no art is available, and the transparent fill of missing sprite frames.
inline constexpr ColourF FACEPLATE_FALLBACK{32.0f / 255.0f, 32.0f / 255.0f, 36.0f / 255.0f, 1.0f};
inline constexpr ColourF TRANSPARENT_FALLBACK{0.0f, 0.0f, 0.0f, 0.0f};

// Width and height in device pixels of a logical size at a scale: each rounded half away from zero,
// at least 1 (NaN counts as 1), saturating at the 32-bit range.
struct PhysicalSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
PhysicalSize physical_size(float width, float height, float scale);

class RasterSource {
  public:
    virtual ~RasterSource() = default;
    virtual LogicalSize size() const = 0;
    // The art at the physical size for `scale`; the reference holds until the next call.
    virtual const Pixmap& faceplate(float scale) = 0;
};

namespace assets {

// Image bytes by key. Whatever fills it advances the generation, so rasters made from its bytes
// are made again.
class Store {
  public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    Bytes lookup(std::string_view key) const;
    bool contains(std::string_view key) const { return lookup(key) != nullptr; }
    // Lists a key once among the wanted keys.
    void want(std::string_view key);
    const std::vector<std::string>& wanted() const { return wanted_; }
    // Adds or replaces an asset and advances the generation.
    void put(std::string key, Bytes bytes);
    std::uint64_t generation() const { return generation_; }

  private:
    std::map<std::string, Bytes, std::less<>> assets_;
    std::vector<std::string> wanted_;
    std::set<std::string, std::less<>> wanted_set_;
    std::uint64_t generation_ = 0;
};

// This thread's store, made on first use.
Store& store();

}  // namespace assets

// Decodes one `Image` at the scales asked for, keeping the two most recently used.
class EmbeddedRaster final : public RasterSource {
  public:
    EmbeddedRaster(const Image& image, ColourF fallback);

    LogicalSize size() const override { return {image_->width, image_->height}; }
    // Stops with "faceplate PNG for scale {} ({}) is corrupt: {}" when the chosen variant's bytes
    // do not decode. A variant with no bytes counts as missing art.
    const Pixmap& faceplate(float scale) override;
    // Lists the ideal variant's store key among the wanted keys when the store lacks it; decodes
    // nothing.
    void want(float scale) const;

    // Whether the pixmap `faceplate` returned last depends on the asset store (its bytes came
    // from there, or the fill stands in for art the store may bring).
    bool last_from_store() const { return !cache_.empty() && cache_.back().from_store; }

    const Image& image() const { return *image_; }
    // PNG decodes made so far, and the scales the cache holds (least recently used first).
    std::uint64_t decodes() const { return decodes_; }
    std::vector<float> cached_scales() const;

  private:
    struct Entry {
        Pixmap pixmap;
        float scale = 0.0f;
        bool from_store = false;
        std::uint64_t generation = 0;
    };

    const Image* image_;
    ColourF fallback_;
    std::vector<Entry> cache_;
    std::uint64_t decodes_ = 0;
};

// The decoded frames of one skin, shared by every widget drawn with it.
class SkinRaster {
  public:
    explicit SkinRaster(const Skin& skin);
    SkinRaster(const SkinRaster&) = delete;
    SkinRaster& operator=(const SkinRaster&) = delete;

    const Skin& skin() const { return *skin_; }
    std::size_t frame_count() const { return frames_.size(); }
    // Stops (index out of range) for a frame the skin lacks.
    EmbeddedRaster& frame(std::size_t i);

    // The scale its frames were last announced for.
    std::optional<float> prepared_scale() const { return prepared_; }
    // Announces every frame at `scale` (in frame order) unless that is the prepared scale already;
    // true when it announced.
    bool prepare(float scale);

    // Exclusive use for the duration of one draw: taking it while another holds it stops.
    class Use {
      public:
        explicit Use(SkinRaster& raster);
        ~Use() { raster_->busy_ = false; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        SkinRaster* raster_;
    };
    Use use() { return Use(*this); }

  private:
    const Skin* skin_;
    std::vector<EmbeddedRaster> frames_;
    std::optional<float> prepared_;
    bool busy_ = false;
};

// One shared SkinRaster per skin definition (by identity, not content).
class SkinCache {
  public:
    std::shared_ptr<SkinRaster> get(const Skin& skin);
    std::size_t size() const { return rasters_.size(); }

  private:
    std::vector<std::shared_ptr<SkinRaster>> rasters_;
};

// Decodes PNG file bytes into premultiplied pixels; the decoder's error text on failure.
struct DecodedPng {
    Pixmap pixmap;
    std::string error;  // empty on success
};
DecodedPng decode_png(std::span<const std::uint8_t> bytes);
// The PNG file of a pixmap (for tools and tests); empty when encoding fails.
std::vector<std::uint8_t> encode_png(const Pixmap& pixmap);

}  // namespace tessaplate_core
