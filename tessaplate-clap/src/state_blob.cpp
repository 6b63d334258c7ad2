/*
 * Writes and reads the saved state byte by byte, so the format does not depend on the machine's
 * byte order. Encoding always produces the newest version, while decoding also takes the older
 * ones and leaves the parts they lack empty. The decoder checks each length before it reads or
 * reserves, because the low-level getters do no bounds checks of their own. Any failure returns an
 * error and no partial state.
 */
#include "tessaplate-clap/state_blob.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "tessaplate-clap/gui_size.hpp"
#include "tessaplate-clap/text.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate_clap::state_blob {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    // The cut keeps the size within 16 bits, so the cast below loses nothing and the length always
    // matches the bytes that follow.
    const std::string_view cut = utf8_prefix(text, MAX_TEXT);
    put_u16(out, static_cast<std::uint16_t>(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

// The caller must have made sure that two bytes exist at this offset.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

DecodeResult fail(DecodeErrorKind kind, std::uint32_t version = 0) {
    DecodeResult r;
    r.error = DecodeError{kind, version};
    return r;
}

// Reads the editor pairs from `at`: a missing byte is a truncation, more pairs or text than
// the bounds a refusal. The blob is walked once to check it before anything is made.
std::optional<DecodeErrorKind> check_ui(std::span<const std::uint8_t> blob, std::size_t at,
                                        std::uint32_t& count) {
    // The caller guarantees that `at` lies within the blob, so this unsigned subtraction cannot
    // wrap. The loop keeps that true by advancing only after a check.
    if (blob.size() - at < 4)
        return DecodeErrorKind::Truncated;
    count = get_u32(blob, at);
    if (count > MAX_PAIRS)
        return DecodeErrorKind::TooManyPairs;
    at += 4;
    std::size_t text_bytes = 0;
    // Each pair is two texts, a key and a value, both stored the same way. The count is at most
    // 256 here, so doubling it cannot overflow.
    for (std::uint32_t i = 0; i < 2 * count; ++i) {
        if (blob.size() - at < 2)
            return DecodeErrorKind::Truncated;
        const std::size_t len = get_u16(blob, at);
        at += 2;
        if (blob.size() - at < len)
            return DecodeErrorKind::Truncated;
        text_bytes += len;
        // Lengths are summed as they are walked: 512 texts of 65535 bytes would fit the other
        // limits but not this one.
        if (text_bytes > MAX_PAIR_BYTES)
            return DecodeErrorKind::TooManyPairs;
        at += len;
    }
    return std::nullopt;
}

std::vector<Pair> decode_ui(std::span<const std::uint8_t> blob, std::size_t at, std::uint32_t count) {
    // Skips the count. No bounds are checked from here on, so check_ui must have accepted the same
    // blob and offset first.
    at += 4;
    std::vector<Pair> pairs;
    pairs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string texts[2];
        for (auto& text : texts) {
            const std::size_t len = get_u16(blob, at);
            at += 2;
            const std::string_view raw{reinterpret_cast<const char*>(blob.data() + at), len};
            // Stored bytes may not be valid UTF-8; they are repaired rather than refused, so one
            // bad text does not cost the whole state.
            text = tessaplate_model::unicode::to_valid_utf8(raw);
            at += len;
        }
        pairs.emplace_back(std::move(texts[0]), std::move(texts[1]));
    }
    return pairs;
}

}  // namespace

std::string DecodeError::message() const {
    switch (kind) {
    case DecodeErrorKind::BadMagic:
        return "not tessaplate state (bad magic)";
    case DecodeErrorKind::UnsupportedVersion:
        return "state version " + std::to_string(version) + " is newer than this build supports (" +
               std::to_string(VERSION) + ")";
    case DecodeErrorKind::TooManyPairs:
        return "state holds more editor pairs than this build reads (" + std::to_string(MAX_PAIRS) +
               " pairs or " + std::to_string(MAX_PAIR_BYTES >> 20) + " MiB of text)";
    case DecodeErrorKind::Truncated:
        break;
    }
    return "state is truncated";
}

std::vector<std::uint8_t> encode(std::span<const tessaplate_model::ParamSpec> table,
                                 std::span<const float> values, std::span<const Pair> pairs, float zoom) {
    std::vector<std::uint8_t> out;
    // 12 bytes of header, 4 of zoom and 4 of pair count; editor texts make the vector grow beyond
    // this.
    out.reserve(20 + 8 * table.size());
    for (char c : {'T', 'P', 'L', 'S'})
        out.push_back(static_cast<std::uint8_t>(c));
    put_u32(out, VERSION);
    put_u32(out, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        put_u32(out, table[i].id);
        // The value's bit pattern is stored, so it comes back exactly. Parameters past the end of
        // `values` are saved with their default.
        put_u32(out, std::bit_cast<std::uint32_t>(i < values.size() ? values[i] : table[i].default_value));
    }
    put_u32(out, std::bit_cast<std::uint32_t>(zoom));
    put_u32(out, static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        put_text(out, key);
        put_text(out, value);
    }
    return out;
}

DecodeResult decode(std::span<const std::uint8_t> blob, const tessaplate_model::ParamIds& ids) {
    const std::size_t len = blob.size();
    if (len < 4 || std::memcmp(blob.data(), "TPLS", 4) != 0)
        return fail(DecodeErrorKind::BadMagic);
    if (len < 12)
        return fail(DecodeErrorKind::Truncated);
    const std::uint32_t version = get_u32(blob, 4);
    if (version < 1 || version > VERSION)
        return fail(DecodeErrorKind::UnsupportedVersion, version);
    // The zoom's four bytes count towards the minimum length from version 2 on.
    const std::size_t z = version >= 2 ? 4 : 0;
    if (len - 12 < z)
        return fail(DecodeErrorKind::Truncated);
    const std::uint64_t n = get_u32(blob, 8);
    // Dividing the space left avoids multiplying an untested count. A version 3 blob of 36 bytes
    // leaves 20, room for 2 entries, so a count of 3 is refused.
    if ((len - 12 - z) / 8 < n)
        return fail(DecodeErrorKind::Truncated);

    Decoded state;
    state.entries.reserve(static_cast<std::size_t>(n));  // bounded by the blob's length above
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = get_u32(blob, 12 + 8 * i);
        if (id == tessaplate_model::NO_PARAM_ID)
            continue;
        // An id this table does not know is skipped, so state from an instrument with other
        // parameters still loads the ones it shares.
        const auto index = ids.index(id);
        if (!index)
            continue;
        state.entries.push_back({*index, std::bit_cast<float>(get_u32(blob, 16 + 8 * i))});
    }
    // First byte behind the entries: with two of them, 12 + 16 = 28.
    const std::size_t after = 12 + 8 * static_cast<std::size_t>(n);
    if (version >= 2) {
        const float zoom = std::bit_cast<float>(get_u32(blob, after));
        // A zoom that is not finite is treated as absent and does not fail the load.
        if (std::isfinite(zoom))
            state.zoom = gui_size::nearest_zoom(zoom);
    }
    if (version >= 3) {
        std::uint32_t count = 0;
        // Bad editor pairs reject the whole state, including the parameters already read. Bytes
        // after the last pair are ignored.
        if (const auto problem = check_ui(blob, after + 4, count))
            return fail(*problem);
        state.pairs = decode_ui(blob, after + 4, count);
    }
    DecodeResult r;
    r.state = std::move(state);
    return r;
}

}  // namespace tessaplate_clap::state_blob
