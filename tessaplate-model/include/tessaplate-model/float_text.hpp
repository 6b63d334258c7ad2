#pragma once
// 32-bit float texts of the editor's text formats, independent of the C locale.

#include <optional>
#include <string>
#include <string_view>

namespace tessaplate_model {

// The shortest decimal text that reads back as the same float, never with an exponent,
// whole numbers without a point (440, 0.5, -0, 0.0000001); "NaN", "inf" and "-inf".
std::string format_float(float value);

// Reads a whole text as a float: an optional sign, digits with an optional fraction
// (5, 5., .5) and an optional exponent, or "inf", "infinity" and "nan" in any letter
// case after an optional sign. Nothing else may surround it. A decimal number beyond
// the float range reads as the infinity of its sign, one too small as zero of its sign.
std::optional<float> parse_float(std::string_view text);

}  // namespace tessaplate_model
