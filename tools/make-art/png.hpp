#pragma once
// A PNG writer of our own, so that the committed bytes depend only on the pixels and on zlib's
// deflate at a fixed level, never on a library's default settings.
#include <cstdint>
#include <vector>

#include "tessaplate-core/pixmap.hpp"

namespace make_art {

// Opaque pixmaps are written as RGB, others as straight-alpha RGBA.
std::vector<std::uint8_t> encode_png(const tessaplate_core::Pixmap& pixmap);

}  // namespace make_art
