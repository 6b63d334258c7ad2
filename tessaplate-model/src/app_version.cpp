/*
 * Decides whether a preset may be loaded, from the product and version texts it carries. The
 * product is compared first; then both versions are cut down to a (major, minor) pair, and the two
 * pairs must be equal. Each refusal is a `Failure` whose message is a full clause about the
 * preset.
 */
#include "tessaplate-model/app_version.hpp"

#include <charconv>
#include <vector>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate_model {
namespace {

std::optional<std::uint64_t> digits_u64(std::string_view piece) {
    if (piece.empty())
        return std::nullopt;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value = 0;
    // `from_chars` reports a number beyond 64 bits in `ec`, so an overlong piece is refused
    // instead of wrapping.
    const auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (res.ec != std::errc() || res.ptr != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version) {
    version = unicode::trim(version);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Stops at the third piece, so what follows the patch number is ignored: "1.2.3-beta.4" gives
    // 1, 2 and 3, while "1.2" yields two pieces and is refused below.
    while (pieces.size() < 3) {
        const std::size_t end = version.find_first_of(".-+", start);
        if (end == std::string_view::npos) {
            pieces.push_back(version.substr(start));
            break;
        }
        pieces.push_back(version.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 3)
        return std::nullopt;
    const auto major = digits_u64(pieces[0]);
    const auto minor = digits_u64(pieces[1]);
    if (!major || !minor || !digits_u64(pieces[2]))
        return std::nullopt;
    return std::pair{*major, *minor};
}

Status AppVersion::accepts(const std::optional<std::string>& preset_product,
                           const std::optional<std::string>& preset_version) const {
    if (preset_product) {
        const std::string_view trimmed = unicode::trim(*preset_product);
        if (!unicode::ascii_iequals(trimmed, product)) {
            return Failure{"it is a " + std::string(trimmed) + " preset, not " + product};
        }
    }
    // A preset without a version counts as 0.1.0, so only a 0.1.x program takes it.
    const std::string theirs =
        preset_version ? std::string(unicode::trim(*preset_version)) : std::string("0.1.0");
    const auto their_mm = major_minor(theirs);
    if (!their_mm) {
        return Failure{"its version \u201c" + theirs + "\u201d isn't major.minor.patch"};
    }
    // When the program's own version can't be read, no preset matches and the message shows
    // "?.?.x".
    const auto our_mm = major_minor(version);
    if (our_mm && *our_mm == *their_mm)
        return Status::success();
    std::string reads =
        our_mm ? std::to_string(our_mm->first) + "." + std::to_string(our_mm->second) : std::string("?.?");
    return Failure{"it was made by " + product + " " + theirs + "; this is " + version + ", which reads " +
                   reads + ".x"};
}

}  // namespace tessaplate_model
