/*
 * Converts floats to text and back. parse_float checks the text against the grammar in
 * scan_decimal before from_chars reads it, and uses what the scan learned to settle numbers too
 * large or too small to represent. format_float writes plain decimals without an exponent, which
 * parse_float reads back.
 */
#include "tessaplate-model/float_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate_model {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal grammar the formats accept; from_chars alone would also take "nan(...)".
struct Scan {
    bool ok = false;
    bool negative_exponent = false;
    bool mantissa_zero = true;
};

Scan scan_decimal(std::string_view s) {
    Scan scan;
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0')
            scan.mantissa_zero = false;
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (s[i] != '0')
                scan.mantissa_zero = false;
            ++i;
            ++digits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (digits == 0)
        return scan;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            scan.negative_exponent = s[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return scan;
    }
    // Leftover characters fail the scan, so "1.5x" is refused as a whole instead of being read as
    // 1.5.
    scan.ok = i == s.size();
    return scan;
}

}  // namespace

std::string format_float(float value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest text that round-trips.
    char buf[128];
    // The buffer is ample, so the result code needs no check: the largest floats take 39 digits
    // before the point, and the smallest about 50 characters after it.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::optional<float> parse_float(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off here because from_chars accepts no plus. A second sign, as in "+-1",
    // then fails in the scan.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (unicode::ascii_iequals(body, "inf") || unicode::ascii_iequals(body, "infinity")) {
        return sign * std::numeric_limits<float>::infinity();
    }
    if (unicode::ascii_iequals(body, "nan"))
        return std::numeric_limits<float>::quiet_NaN();

    const Scan scan = scan_decimal(body);
    if (!scan.ok)
        return std::nullopt;
    float value = 0.0f;
    const auto res =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Past the largest float or below the smallest subnormal: a double still holds
        // most such texts and converts to the infinity or zero; beyond even that the
        // exponent's sign tells which end it is.
        double wide = 0.0;
        const auto wres =
            std::from_chars(body.data(), body.data() + body.size(), wide, std::chars_format::general);
        if (wres.ec == std::errc()) {
            value = static_cast<float>(wide);
        } else {
            // "1e-400" ends up as 0 and "1e400" as infinity. A mantissa of zeros counts as zero
            // whatever its exponent.
            const bool tiny = scan.mantissa_zero || scan.negative_exponent;
            value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        }
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    // The sign goes on last, so "-0" gives negative zero and "-1e400" negative infinity.
    return negative ? -value : value;
}

}  // namespace tessaplate_model
