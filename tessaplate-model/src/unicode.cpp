/*
 * Decodes UTF-8 one character at a time through utf8proc and builds trimming, lower-casing,
 * checking and repair on top. decode_at reads forwards, and last_char_length finds where the last
 * character starts so that text can also be walked backwards. Ill-formed bytes are handled by each
 * caller: they stop a trim, pass through to_lower unchanged, fail the validity check and become
 * U+FFFD in the repair. The trimming functions return views into the caller's text, so that text
 * must outlive the result.
 */
#include "tessaplate-model/unicode.hpp"

#include <utf8proc.h>

namespace tessaplate_model::unicode {
namespace {

struct Decoded {
    char32_t code;  // meaningless when !valid
    std::size_t length;
    bool valid;
};

// `at` must be less than text.size(). The remaining length is passed on because a view need not
// end in a NUL. A failure reports length 1, so a loop that adds the length still moves on by one
// byte.
Decoded decode_at(std::string_view text, std::size_t at) {
    utf8proc_int32_t code = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const auto n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
    if (n <= 0)
        return {0, 1, false};
    return {static_cast<char32_t>(code), static_cast<std::size_t>(n), true};
}

// Length of the last character of `text` when it is one well-formed sequence, else 0.
std::size_t last_char_length(std::string_view text) {
    // A sequence has at most four bytes, so four steps back are enough. For C3 A9, length 1 lands
    // on the continuation byte A9 and length 2 on C3, which decodes to two bytes, giving 2. For 41
    // A9, length 2 lands on 41, which decodes to one byte, so the stray A9 gives 0.
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        const std::size_t at = text.size() - len;
        const auto lead = static_cast<unsigned char>(text[at]);
        if ((lead & 0xC0) == 0x80)
            continue;  // continuation byte: look further back
        const Decoded d = decode_at(text, at);
        return d.valid && d.length == len ? len : 0;
    }
    return 0;
}

// The derived Cased property: letters with case, and the few other characters that
// carry Other_Lowercase or Other_Uppercase.
bool is_cased(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
        return true;
    default:
        break;
    }
    struct Range {
        char32_t first, last;
    };
    // Both ends of a range are inclusive. These characters have other general categories, so the
    // switch above misses them: the Roman numerals U+2160 to U+217F, for example, count as
    // letter-like numbers.
    static constexpr Range OTHER_CASED[] = {
        {0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},
        {0x0345, 0x0345},   {0x037A, 0x037A},   {0x10FC, 0x10FC},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},
        {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2160, 0x217F},
        {0x24B6, 0x24E9},   {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F2, 0xA7F4},
        {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},   {0x10780, 0x10780}, {0x10783, 0x10785},
        {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
        {0x1F170, 0x1F189},
    };
    for (const Range& r : OTHER_CASED) {
        if (c >= r.first && c <= r.last)
            return true;
    }
    return false;
}

// The Case_Ignorable property: marks, format characters, modifiers and the characters
// that may sit inside a word (apostrophes, full stops, colons, middle dots).
bool is_case_ignorable(char32_t c) {
    // A character can be both cased and case-ignorable, as the modifier letter U+02B0 is.
    // is_final_sigma asks this question first, so such a character is skipped and does not decide
    // the result.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
        return true;
    default:
        break;
    }
    switch (c) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// Whether the capital sigma at [at, at + length) ends a word: a cased letter before it
// and none after it, case-ignorable characters skipped on both sides. Such a sigma
// lower-cases to the final form.
bool is_final_sigma(std::string_view text, std::size_t at, std::size_t length);

void append_utf8(std::string& out, char32_t c) {
    // Four bytes hold the longest UTF-8 sequence. No terminator is written, so the returned count
    // sets how much is appended.
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_final_sigma(std::string_view text, std::size_t at, std::size_t length) {
    bool cased_before = false;
    std::string_view before = text.substr(0, at);
    // Walk back to the nearest character that is not ignorable; that one alone decides. The start
    // of the text or an ill-formed byte ends the search with no cased letter found, so a sigma
    // that opens a word is not final.
    while (!before.empty()) {
        const std::size_t len = last_char_length(before);
        if (len == 0)
            break;
        const char32_t c = decode_at(before, before.size() - len).code;
        before.remove_suffix(len);
        if (is_case_ignorable(c))
            continue;
        cased_before = is_cased(c);
        break;
    }
    if (!cased_before)
        return false;
    // The same search forwards, where running out of text or meeting an ill-formed byte means the
    // word has ended. In "ΑΣ.Β" the full stop is skipped and the cased Β makes the sigma
    // non-final; in "ΑΣ. " the space makes it final.
    for (std::size_t i = at + length; i < text.size();) {
        const Decoded d = decode_at(text, i);
        if (!d.valid)
            break;
        if (!is_case_ignorable(d.code))
            return !is_cased(d.code);
        i += d.length;
    }
    return true;
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+2000 to U+200A are the typographic spaces. The zero width space U+200B lies just
        // outside and is not white space here.
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_at(text, at);
        if (!d.valid || !is_white_space(d.code))
            break;
        at += d.length;
    }
    return text.substr(at);
}

// Removes whole characters, not bytes: U+3000 is E3 80 80, so last_char_length gives 3 and all
// three bytes go together.
std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        const std::size_t len = last_char_length(text);
        if (len == 0)
            break;
        const Decoded d = decode_at(text, text.size() - len);
        if (!is_white_space(d.code))
            break;
        text.remove_suffix(len);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
    std::string out;
    // Only a first estimate, as the result can be longer: U+0130 takes two bytes and its
    // replacement three.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_at(text, at);
        if (!d.valid) {
            // Decoding failed with length 1, so exactly this byte is copied and the next one gets
            // its own attempt.
            out.push_back(text[at]);
        } else if (d.code == 0x0130) {
            // The one unconditional full mapping that is not one code point:
            // capital I with dot above becomes i and a combining dot above.
            out.append("i\xCC\x87");
        } else if (d.code == 0x03A3 && is_final_sigma(text, at, d.length)) {
            // U+03C2, the final small sigma. The context is read from the source text, not from
            // `out`, so letters already lowered do not matter.
            out.append("\xCF\x82");
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code))));
        }
        at += d.length;
    }
    return out;
}

// Empty input is valid, and a sequence cut off at the end is not.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded d = decode_at(bytes, at);
        if (!d.valid)
            return false;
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
        // The byte that failed is consumed first, so the loop always advances. For E2 82 41, E2
        // gives one U+FFFD, 82 is skipped and 41 is kept as "A". A run such as 80 80 80 also gives
        // a single U+FFFD.
        ++at;
        while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80 &&
               !decode_at(bytes, at).valid) {
            ++at;
        }
    }
    return out;
}

std::string_view strip_bom(std::string_view text) {
    // substr shortens the range for text under three bytes, so the comparison just fails there.
    // One mark at most is removed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Bytes outside A to Z stay as they are, so accented letters match only when their bytes are
    // equal.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// The text goes in unchanged: quotation marks already inside it are not escaped.
std::string quoted(std::string_view text, Quotes marks) {
    const std::string_view open = marks == Quotes::Curly ? "\u201c" : "\"";
    const std::string_view close = marks == Quotes::Curly ? "\u201d" : "\"";
    std::string out;
    out.reserve(open.size() + text.size() + close.size());
    out.append(open).append(text).append(close);
    return out;
}

}  // namespace tessaplate_model::unicode
