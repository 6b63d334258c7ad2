/*
 * Translates between the instrument's parameter table and the host's view of it: descriptions,
 * display texts and values. The host works in doubles and the table in floats, so each incoming
 * value is brought into range before it is narrowed. Failures come back as false or an empty
 * optional.
 */
#include "tessaplate-clap/params.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tessaplate-clap/text.hpp"

namespace tessaplate_clap::params {

std::uint32_t info_flags(const ParamSpec& spec) noexcept {
    std::uint32_t flags = 0;
    if (spec.kind.is_discrete())
        flags |= abi::CLAP_PARAM_IS_STEPPED | abi::CLAP_PARAM_IS_ENUM;
    // One or the other: a parameter that cannot be automated is also hidden from the host's list.
    flags |= spec.automatable ? abi::CLAP_PARAM_IS_AUTOMATABLE : abi::CLAP_PARAM_IS_HIDDEN;
    return flags;
}

bool fill_info(std::span<const ParamSpec> table, std::uint32_t index, abi::clap_param_info_t* info) noexcept {
    if (info == nullptr || index >= table.size())
        return false;
    const ParamSpec& spec = table[index];
    info->id = spec.id;
    info->flags = info_flags(spec);
    // No cookie is handed out; value events find their parameter by id.
    info->cookie = nullptr;
    copy_text(spec.name, info->name, sizeof info->name);
    info->module[0] = '\0';
    info->min_value = static_cast<double>(spec.min);
    info->max_value = static_cast<double>(spec.max);
    info->default_value = static_cast<double>(spec.default_value);
    return true;
}

bool value_to_text(const ParamSpec& spec, double value, char* out, std::uint32_t capacity) noexcept {
    if (out == nullptr || capacity == 0)
        return false;
    try {
        // Beyond the float range a narrowing has no defined result; such values show as the ends.
        constexpr double LIMIT = std::numeric_limits<float>::max();
        // NaN fails both comparisons and reaches format unchanged.
        const double limited = value > LIMIT ? LIMIT : (value < -LIMIT ? -LIMIT : value);
        const std::string text = spec.format(static_cast<float>(limited));
        return copy_text(text, out, capacity);
    } catch (...) {
        // format allocates; out of memory is the only way here
        return false;
    }
}

std::optional<double> text_to_value(const ParamSpec& spec, const char* text) noexcept {
    if (text == nullptr)
        return std::nullopt;
    const std::string_view view{text, std::strlen(text)};
    // Host text is checked first, so the parser only sees well-formed UTF-8.
    if (!is_utf8(view))
        return std::nullopt;
    const std::optional<float> parsed = spec.parse(view);
    // A parser may accept a text that yields infinity or NaN; neither is passed on as a value.
    if (!parsed || !std::isfinite(*parsed))
        return std::nullopt;
    return static_cast<double>(*parsed);
}

std::optional<float> host_value(const ParamSpec& spec, double value) noexcept {
    if (!std::isfinite(value))
        return std::nullopt;
    // Limit in 64 bits first: a finite double beyond the float range has no float to narrow to.
    const double lo = static_cast<double>(spec.min);
    const double hi = static_cast<double>(spec.max);
    // With a range of 0 to 1, a value of 1e300 becomes 1 here and narrows without trouble.
    const double limited = value < lo ? lo : (value > hi ? hi : value);
    return spec.clamp(static_cast<float>(limited));
}

}  // namespace tessaplate_clap::params
