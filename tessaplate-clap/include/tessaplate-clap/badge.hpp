#pragma once
// The text in the editor's corner that says which build this is.

#include <string>
#include <string_view>

namespace tessaplate_clap {

// "v", the product version, a space and the 13-character build id: the source revision's
// short code, a space and the time of day the build was configured ("v0.1.7 1a2b3c4 09:41").
std::string badge(std::string_view version);

// The build id alone.
std::string_view build_id() noexcept;

}  // namespace tessaplate_clap
