#include "tessaplate-model/unicode.hpp"

#include <utf8proc.h>

namespace tessaplate_model::unicode {
namespace {

struct Decoded {
    char32_t code;  // meaningless when !valid
    std::size_t length;
    bool valid;
};

Decoded decode_at(std::string_view text, std::size_t at) {
    utf8proc_int32_t code = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const auto n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
    if (n <= 0) return {0, 1, false};
    return {static_cast<char32_t>(code), static_cast<std::size_t>(n), true};
}

// Length of the last character of `text` when it is one well-formed sequence, else 0.
std::size_t last_char_length(std::string_view text) {
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        const std::size_t at = text.size() - len;
        const auto lead = static_cast<unsigned char>(text[at]);
        if ((lead & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const Decoded d = decode_at(text, at);
        return d.valid && d.length == len ? len : 0;
    }
    return 0;
}

void append_utf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_at(text, at);
        if (!d.valid || !is_white_space(d.code)) break;
        at += d.length;
    }
    return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        const std::size_t len = last_char_length(text);
        if (len == 0) break;
        const Decoded d = decode_at(text, text.size() - len);
        if (!is_white_space(d.code)) break;
        text.remove_suffix(len);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_at(text, at);
        if (!d.valid) {
            out.push_back(text[at]);
        } else if (d.code == 0x0130) {
            // The one unconditional full mapping that is not one code point:
            // capital I with dot above becomes i and a combining dot above.
            out.append("i\xCC\x87");
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code))));
        }
        at += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded d = decode_at(bytes, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded d = decode_at(bytes, at);
        if (d.valid) {
            out.append(bytes.substr(at, d.length));
            at += d.length;
            continue;
        }
        // One U+FFFD per maximal ill-formed prefix: skip the continuation bytes that
        // could have belonged to the broken sequence.
        out.append("\xEF\xBF\xBD");
        ++at;
        while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80 &&
               !decode_at(bytes, at).valid) {
            ++at;
        }
    }
    return out;
}

std::string_view strip_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace tessaplate_model::unicode
