/*
 * Encodes a pixmap as a complete PNG in memory. It first looks for any pixel that is not opaque,
 * which decides between three and four bytes per pixel, then turns the pixels into plain rows.
 * Those rows are filtered in three ways, each result is deflated quickly to compare sizes, and the
 * smallest is deflated again at level 9. The signature and the header, data and end chunks are
 * then appended in the order the format requires.
 */
#include "png.hpp"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace make_art {

using tessaplate_core::Pixmap;

namespace {

// Most significant byte first, as PNG requires: 300 becomes 00 00 01 2C.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The length field counts the data alone, but the CRC covers type and data, so its start is
    // marked after the length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours, taking the one
// nearest a + b - c. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and b
// wins. Ties must go to a, then b, because decoders repeat the same choice.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Straight-alpha rows, in PNG channel order.
std::vector<std::uint8_t> raw_rows(const Pixmap& p, bool alpha, std::size_t& row_bytes) {
    const std::size_t bpp = alpha ? 4 : 3;
    row_bytes = std::size_t{p.width()} * bpp;
    std::vector<std::uint8_t> raw(row_bytes * p.height());
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        std::uint8_t* o = raw.data() + y * row_bytes;
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const tessaplate_core::Pixel px = p.pixel(x, y);
            std::uint8_t r = px.r, g = px.g, b = px.b;
            // At alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128. Opaque pixels need no
            // conversion.
            if (alpha && px.a != 0 && px.a != 255) {
                // Unpremultiply with rounding, the exact inverse Cairo's own writer uses.
                r = static_cast<std::uint8_t>((px.r * 255 + px.a / 2) / px.a);
                g = static_cast<std::uint8_t>((px.g * 255 + px.a / 2) / px.a);
                b = static_cast<std::uint8_t>((px.b * 255 + px.a / 2) / px.a);
            } else if (alpha && px.a == 0) {
                // Dividing by a zero alpha is impossible, and an invisible pixel's colour does not
                // matter, so it is made uniform.
                r = g = b = 0;
            }
            *o++ = r;
            *o++ = g;
            *o++ = b;
            if (alpha)
                *o++ = px.a;
        }
    }
    return raw;
}

std::vector<std::uint8_t> deflate_bytes(const std::vector<std::uint8_t>& in, int level) {
    // The worst-case bound means the output buffer cannot be too small. compress2 then overwrites
    // size with the length really used, to which the vector is cut.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Pixmap& p) {
    bool alpha = false;
    for (std::uint32_t y = 0; y < p.height() && !alpha; ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x)
            if (p.pixel(x, y).a != 255) {
                // The break leaves only the inner loop; the outer condition stops the scan.
                alpha = true;
                break;
            }
    const std::size_t bpp = alpha ? 4 : 3;
    std::size_t row_bytes = 0;
    const std::vector<std::uint8_t> raw = raw_rows(p, alpha, row_bytes);

    // Three ways of choosing the row filters: per row, the filter whose output has the smallest
    // sum of magnitudes; or Sub for every row; or Up for every row. The grained plate packs best
    // with one filter throughout (its repeats stay repeats), small frames with the per-row choice:
    // the smallest result is kept. A quick deflate ranks them; the winner is packed hard.
    std::vector<std::uint8_t> best_filtered;
    std::size_t best_quick = 0;
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<std::uint8_t> filtered;
        filtered.reserve((row_bytes + 1) * p.height());
        std::array<std::vector<std::uint8_t>, 5> cand;
        for (auto& c : cand)
            c.resize(row_bytes);
        const std::vector<std::uint8_t> zero(row_bytes, 0);
        for (std::uint32_t y = 0; y < p.height(); ++y) {
            const std::uint8_t* cur = raw.data() + y * row_bytes;
            // The row above the first one counts as all zeros, as the PNG filters define it.
            const std::uint8_t* up = y ? raw.data() + (y - 1) * row_bytes : zero.data();
            for (std::size_t i = 0; i < row_bytes; ++i) {
                // Neighbours are whole pixels away, hence the step of bpp bytes; left of the first
                // pixel they read as zero.
                const int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
                cand[0][i] = cur[i];
                cand[1][i] = static_cast<std::uint8_t>(cur[i] - a);
                cand[2][i] = static_cast<std::uint8_t>(cur[i] - b);
                // The sum is formed in int, so 200 and 100 average to 150 rather than wrapping
                // first.
                cand[3][i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
                cand[4][i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c));
            }
            // Candidate indices double as PNG filter type numbers: 1 is Sub, 2 is Up. Mode 0
            // replaces this value below.
            std::size_t best = mode == 1 ? 1 : 2;
            if (mode == 0) {
                long best_sum = -1;
                for (std::size_t f = 0; f < cand.size(); ++f) {
                    // Filtered bytes wrap modulo 256, so they are weighed as signed differences: 5
                    // - 10 is stored as 251 and counts as 5. On equal sums the lower filter number
                    // stays.
                    long sum = 0;
                    for (std::uint8_t v : cand[f])
                        sum += v < 128 ? v : 256 - v;
                    if (best_sum < 0 || sum < best_sum)
                        best_sum = sum, best = f;
                }
            }
            // Each row is preceded by its filter type, which is the extra byte per row in the
            // reserve above.
            filtered.push_back(static_cast<std::uint8_t>(best));
            filtered.insert(filtered.end(), cand[best].begin(), cand[best].end());
        }
        const std::size_t quick = deflate_bytes(filtered, 6).size();
        // On equal sizes the earlier mode is kept, so the choice is deterministic.
        if (best_filtered.empty() || quick < best_quick)
            best_quick = quick, best_filtered = std::move(filtered);
    }
    const std::vector<std::uint8_t> packed = deflate_bytes(best_filtered, 9);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, p.width());
    put32(ihdr, p.height());
    // Eight bits per channel, colour type 6 for RGBA or 2 for RGB, then the standard compression
    // and filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace make_art
