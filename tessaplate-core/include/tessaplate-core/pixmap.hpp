#pragma once
// Pixmaps of the editor: premultiplied 8-bit pixels in Cairo's ARGB32 layout (bytes B, G, R, A on
// x86-64), which X11 takes as is. Everything that reads pixels goes through `pixel()`, so tests
// and code name channels and never depend on the byte order.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessaplate-core/geometry.hpp"

namespace tessaplate_core {

// A straight-alpha colour, as the look of every widget and panel is given.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A straight-alpha colour with channels 0..1 (fallback fills, LCD and meter styles).
struct ColourF {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// A stored pixel, premultiplied.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline constexpr std::size_t kChannelB = 0, kChannelG = 1, kChannelR = 2, kChannelA = 3;

// Logical-to-device affine transform (xx, yx, xy, yy, x0, y0 as Cairo names them):
// device x = xx * x + xy * y + x0, device y = yx * x + yy * y + y0.
struct Transform {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    static Transform scale_translate(double s, double tx, double ty) { return {s, 0, 0, s, tx, ty}; }
    cairo_matrix_t to_cairo() const { return cairo_matrix_t{xx, yx, xy, yy, x0, y0}; }
    double scale() const { return xx; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// A mutable view over caller-owned pixels; rows are `stride` bytes apart (at least width * 4,
// a multiple of 4).
class PixmapMut {
  public:
    PixmapMut() = default;
    PixmapMut(std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::size_t stride)
        : data_(data), width_(width), height_(height), stride_(stride) {}

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::size_t stride() const { return stride_; }
    std::uint8_t* data() const { return data_; }
    std::uint8_t* row(std::uint32_t y) const { return data_ + y * stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    Pixel pixel(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = row(y) + std::size_t{x} * 4;
        return Pixel{p[kChannelR], p[kChannelG], p[kChannelB], p[kChannelA]};
    }
    void set_pixel(std::uint32_t x, std::uint32_t y, Pixel v) const {
        std::uint8_t* p = row(y) + std::size_t{x} * 4;
        p[kChannelR] = v.r;
        p[kChannelG] = v.g;
        p[kChannelB] = v.b;
        p[kChannelA] = v.a;
    }

  private:
    std::uint8_t* data_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
};

// An owned pixmap, all pixels transparent black when made.
class Pixmap {
  public:
    Pixmap() = default;
    Pixmap(std::uint32_t width, std::uint32_t height)
        : bytes_(std::size_t{width} * height * 4, 0), width_(width), height_(height) {}

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::size_t stride() const { return std::size_t{width_} * 4; }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    bool empty() const { return width_ == 0 || height_ == 0; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    PixmapMut view() { return PixmapMut(bytes_.data(), width_, height_, stride()); }
    Pixel pixel(std::uint32_t x, std::uint32_t y) const {
        return PixmapMut(const_cast<std::uint8_t*>(bytes_.data()), width_, height_, stride()).pixel(x, y);
    }
    void set_pixel(std::uint32_t x, std::uint32_t y, Pixel v) { view().set_pixel(x, y, v); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t width_ = 0, height_ = 0;
};

// A Cairo context drawing into a pixmap view through a logical-to-device transform. One per draw
// call: making the surface over existing pixels copies nothing.
class Canvas {
  public:
    Canvas(const PixmapMut& target, const Transform& transform)
        : surface_(cairo_image_surface_create_for_data(
              target.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(target.width()),
              static_cast<int>(target.height()), static_cast<int>(target.stride()))),
          cr_(cairo_create(surface_)) {
        const cairo_matrix_t m = transform.to_cairo();
        cairo_set_matrix(cr_, &m);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_flush(surface_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    void set_colour(Rgba c) const {
        cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}  // namespace tessaplate_core
