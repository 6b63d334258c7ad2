/*
 * Measures, cuts and checks UTF-8 text without allocating or keeping state. One decoding step
 * gives the length of the character at an index, and the other functions walk the text by it.
 * Cutting and copying take an undecodable byte as a character of one byte, while the validity
 * check fails on it.
 */
#include "tessaplate-clap/text.hpp"

#include <cstring>

namespace tessaplate_clap {

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    const std::size_t left = text.size() - i;
    if (b0 < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and
        // code points above U+10FFFF (F4).
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end of a truncated
    // sequence.
    if (left < n)
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t n = sequence_length(text, end);
        // A step of zero would loop forever.
        if (n == 0)
            n = 1;
        if (end + n > max_bytes)
            break;
        end += n;
    }
    return text.substr(0, end);
}

bool copy_text(std::string_view text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0)
        return false;
    // One byte stays free for the NUL: capacity 4 turns "440.0 Hz" into "440".
    const std::string_view cut = utf8_prefix(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
    return true;
}

bool is_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

}  // namespace tessaplate_clap
