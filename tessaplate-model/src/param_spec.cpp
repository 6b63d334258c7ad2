#include "tessaplate-model/param_spec.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate_model {

namespace {

// Shortest text that reads back as the same float, for the table-fault message.
std::string plain_number(float v) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), res.ptr);
}

// A bad range is a fault of the built-in table, never of user input: stop loudly.
void check_range(const ParamSpec& s) {
    if (!(s.min <= s.max)) {
        std::string msg =
            "min > max, or either was NaN. min = " + plain_number(s.min) + ", max = " + plain_number(s.max);
        std::fprintf(stderr, "%s\n", msg.c_str());
        std::abort();
    }
}

// Limits to min..max; NaN is left for the caller to decide.
float limit(const ParamSpec& s, float v) {
    if (v < s.min)
        return s.min;
    if (v > s.max)
        return s.max;
    return v;
}

float round_if_discrete(const ParamSpec& s, float v) {
    return s.kind.is_discrete() ? std::round(v) : v;
}

// The default as a valid value of the record (a table whose default lies outside its range
// still never produces an out-of-range value).
float safe_default(const ParamSpec& s) {
    float d = std::isnan(s.default_value) ? s.min : s.default_value;
    return round_if_discrete(s, limit(s, d));
}

// Constants of the skew form, which reaches 0 at travel 0, mid at 0.5 and max at 1.
struct SkewForm {
    double r;
    double k;
};

SkewForm skew_form(double mid, double max) {
    return {max / mid - 1.0, mid / (max / mid - 2.0)};
}

bool geometric_halves(const ParamSpec& s) {
    return 0.0f < s.min && s.min < s.curve.mid && s.curve.mid < s.max;
}

bool signed_skew_applies(const ParamSpec& s) {
    return s.curve.mid > 0.0f && s.max > 0.0f && s.curve.mid < s.max / 2.0f;
}

double limit01(double x) {
    if (std::isnan(x))
        return 0.0;
    return std::clamp(x, 0.0, 1.0);
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one UTF-8 sequence at `p`; returns its length, 0 when it is not well formed.
std::size_t decode_utf8(std::string_view s, std::size_t p, char32_t& out) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c0 = b(p);
    std::size_t len = c0 < 0x80 ? 1 : (c0 >> 5) == 0x6 ? 2 : (c0 >> 4) == 0xE ? 3 : (c0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || p + len > s.size())
        return 0;
    char32_t c = len == 1 ? c0 : len == 2 ? (c0 & 0x1F) : len == 3 ? (c0 & 0x0F) : (c0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(p + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(p + i) & 0x3F);
    }
    out = c;
    return len;
}

std::string_view trim_start(std::string_view s) {
    std::size_t p = 0;
    while (p < s.size()) {
        char32_t c = 0;
        std::size_t n = decode_utf8(s, p, c);
        if (n == 0 || !is_unicode_space(c))
            break;
        p += n;
    }
    return s.substr(p);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        char32_t c = 0;
        std::size_t n = decode_utf8(s, start, c);
        if (n != end - start || !is_unicode_space(c))
            break;
        end = start;
    }
    return s.substr(0, end);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads a decimal prefix (optional sign, digits, at most one point, at least one digit),
// correctly rounded to the nearest float; beyond the float range it reads as an infinity,
// below it as zero.
std::optional<float> read_decimal(std::string_view prefix) {
    std::size_t digits = 0, points = 0;
    for (char c : prefix) {
        if (c >= '0' && c <= '9')
            ++digits;
        if (c == '.')
            ++points;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool negative = !prefix.empty() && prefix.front() == '-';
    if (!prefix.empty() && (prefix.front() == '+' || prefix.front() == '-'))
        prefix.remove_prefix(1);
    float v = 0.0f;
    auto res = std::from_chars(prefix.data(), prefix.data() + prefix.size(), v, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        bool whole_part_nonzero = false;
        for (char c : prefix) {
            if (c == '.')
                break;
            if (c != '0')
                whole_part_nonzero = true;
        }
        v = whole_part_nonzero ? HUGE_VALF : 0.0f;
    } else if (res.ec != std::errc() || res.ptr != prefix.data() + prefix.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

bool starts_with_inf(std::string_view s) {
    return s.size() >= 3 && ascii_lower(s[0]) == 'i' && ascii_lower(s[1]) == 'n' && ascii_lower(s[2]) == 'f';
}

}  // namespace

bool ParamSpec::accepts(float value) {
    return std::isfinite(value);
}

float ParamSpec::sanitize(float value) const {
    if (!std::isfinite(value)) {
        check_range(*this);
        return safe_default(*this);
    }
    return clamp(value);
}

float ParamSpec::clamp(float value) const {
    check_range(*this);
    if (std::isnan(value))
        return safe_default(*this);
    return round_if_discrete(*this, limit(*this, value));
}

float ParamSpec::denormalize(float travel) const {
    check_range(*this);
    if (std::isnan(travel))
        return safe_default(*this);
    const double t = std::clamp(static_cast<double>(travel), 0.0, 1.0);
    const double lo = min, hi = max, mid = curve.mid;
    double v = lo + (hi - lo) * t;
    switch (curve.tag) {
    case CurveTag::Linear:
    case CurveTag::Bipolar:
        break;
    case CurveTag::Skew:
        if (geometric_halves(*this)) {
            v = t <= 0.5 ? lo * std::pow(mid / lo, 2.0 * t) : mid * std::pow(hi / mid, 2.0 * t - 1.0);
        } else {
            auto f = skew_form(mid, hi);
            v = f.k * (std::exp(2.0 * t * std::log(f.r)) - 1.0);
        }
        break;
    case CurveTag::SignedSkew:
        if (signed_skew_applies(*this)) {
            auto f = skew_form(mid, hi);
            const double u = std::fabs(2.0 * t - 1.0);
            double m = f.k * (std::exp(2.0 * u * std::log(f.r)) - 1.0);
            if (std::isnan(m) || m > hi)
                m = hi;
            v = t >= 0.5 ? m : -m;
        }
        break;
    }
    return clamp(static_cast<float>(v));
}

float ParamSpec::normalize(float value) const {
    if (!(max - min > 0.0f))
        return 0.0f;
    const double c = clamp(value);
    const double lo = min, hi = max, mid = curve.mid;
    switch (curve.tag) {
    case CurveTag::Linear:
    case CurveTag::Bipolar:
        break;
    case CurveTag::Skew:
        if (geometric_halves(*this)) {
            double x = c <= mid ? 0.5 * std::log(c / lo) / std::log(mid / lo)
                                : 0.5 + 0.5 * std::log(c / mid) / std::log(hi / mid);
            return static_cast<float>(x);
        } else {
            auto f = skew_form(mid, hi);
            return static_cast<float>(limit01(std::log(c / f.k + 1.0) / (2.0 * std::log(f.r))));
        }
    case CurveTag::SignedSkew:
        if (signed_skew_applies(*this)) {
            auto f = skew_form(mid, hi);
            double h = 0.5 * limit01(std::log(std::fabs(c) / f.k + 1.0) / (2.0 * std::log(f.r)));
            return static_cast<float>(c >= 0.0 ? 0.5 + h : 0.5 - h);
        }
        break;
    }
    return static_cast<float>(limit01((c - lo) / (hi - lo)));
}

std::string ParamSpec::format(float value) const {
    if (!std::isfinite(value))
        value = sanitize(value);
    auto labels = kind.value_labels();
    if (kind.is_discrete() && !labels.empty()) {
        const float n = clamp(value);
        // Compared as a float first: a step beyond any label (a record whose max lies far past
        // its label list) must fall back to the number, not overflow the conversion.
        if (n < static_cast<float>(labels.size())) {
            const std::size_t i = n > 0.0f ? static_cast<std::size_t>(n) : 0;
            return std::string(labels[i]);
        }
    }
    float shown = value;
    if (display && display->to_display)
        shown = display->to_display(clamp(value));
    // -0 is not a negative value: show it without a sign.
    if (shown == 0.0f)
        shown = 0.0f;
    std::array<char, 400> buf{};
    std::string out;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<double>(shown),
                             std::chars_format::fixed, static_cast<int>(decimals));
    if (res.ec == std::errc()) {
        out.assign(buf.data(), res.ptr);
    } else {
        out = std::isnan(shown) ? "nan" : shown < 0 ? "-inf" : "inf";
    }
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

namespace {

// The number a label shows ("-95", "5 ct"): a decimal number, then nothing or a unit after a
// blank. None for any other label ("1/4", "Sine", "-Lin").
std::optional<float> label_number(std::string_view label) {
    std::size_t n = 0;
    if (n < label.size() && (label[n] == '+' || label[n] == '-'))
        ++n;
    const std::size_t digits_from = n;
    while (n < label.size() && ((label[n] >= '0' && label[n] <= '9') || label[n] == '.'))
        ++n;
    if (n == digits_from || (n < label.size() && label[n] != ' '))
        return std::nullopt;
    return read_decimal(label.substr(0, n));
}

// When every label is a number: the step whose number is nearest to `typed` (the first of
// equals). None when some label is not a number.
std::optional<std::size_t> step_labelled(std::span<const std::string_view> labels, float typed) {
    if (labels.empty())
        return std::nullopt;
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto value = label_number(labels[i]);
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        const float distance = std::fabs(*value - typed);
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

std::optional<float> ParamSpec::parse(std::string_view text) const {
    const std::string_view lead = trim_start(text);
    const std::string_view t = trim_end(lead);

    if (kind.is_discrete()) {
        auto labels = kind.value_labels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (unicode::ascii_iequals(labels[i], t))
                return static_cast<float>(i);
        }
    }

    std::size_t n = 0;
    if (n < lead.size() && (lead[n] == '+' || lead[n] == '-'))
        ++n;
    while (n < lead.size() && ((lead[n] >= '0' && lead[n] <= '9') || lead[n] == '.'))
        ++n;
    const std::string_view prefix = lead.substr(0, n);

    std::optional<float> number = read_decimal(prefix);
    if (kind.is_discrete() && number && std::isfinite(*number)) {
        // Labels that are numbers ("-100" .. "100", "1" .. "32", "5 ct") are what a user types:
        // the number picks the step whose label shows it, and one beyond them all the nearest
        // end, instead of being taken as a step index that shows another number.
        if (auto step = step_labelled(kind.value_labels(), *number))
            return clamp(static_cast<float>(*step));
    }
    const bool from_display = kind.tag == SpecKindTag::Continuous && display && display->from_display;
    auto finish = [&](float v) -> std::optional<float> {
        check_range(*this);
        if (from_display)
            v = display->from_display(v);
        if (!std::isfinite(v))
            return std::nullopt;
        return clamp(v);
    };
    if (number && std::isfinite(*number))
        return finish(*number);

    if (!display)
        return std::nullopt;
    const bool bare_sign = prefix.empty() || prefix == "+" || prefix == "-";
    if (bare_sign && starts_with_inf(lead.substr(n))) {
        if (!from_display)
            return std::nullopt;
        return finish(prefix == "-" ? -HUGE_VALF : HUGE_VALF);
    }
    return std::nullopt;
}

ParamIdsResult ParamIds::make(std::span<const ParamSpec> table) {
    ParamIds ids;
    ids.entries_.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == NO_PARAM_ID) {
            return {std::nullopt, "param " + std::to_string(i) + " (\"" + std::string(table[i].name) +
                                      "\") has no id. Give every ParamSpec a stable `.id(n)`; hosts "
                                      "save automation and projects against it"};
        }
        ids.entries_.push_back({table[i].id, static_cast<std::uint32_t>(i)});
    }
    std::sort(ids.entries_.begin(), ids.entries_.end(), [](const ParamIdEntry& a, const ParamIdEntry& b) {
        return a.id != b.id ? a.id < b.id : a.index < b.index;
    });
    for (std::size_t i = 1; i < ids.entries_.size(); ++i) {
        const auto& a = ids.entries_[i - 1];
        const auto& b = ids.entries_[i];
        if (a.id == b.id) {
            return {std::nullopt, "params \"" + std::string(table[a.index].name) + "\" and \"" +
                                      std::string(table[b.index].name) + "\" share id " +
                                      std::to_string(a.id) + ". Param ids must be unique"};
        }
    }
    return {std::move(ids), {}};
}

std::optional<std::uint32_t> ParamIds::index(std::uint32_t id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const ParamIdEntry& e, std::uint32_t key) { return e.id < key; });
    if (it == entries_.end() || it->id != id)
        return std::nullopt;
    return it->index;
}

}  // namespace tessaplate_model
