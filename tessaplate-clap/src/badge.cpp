/*
 * Joins the caller's version text and a build id fixed at compile time into one short label, so
 * version "1.2.0" with the fallback id gives "v1.2.0 0000000 00:00".
 */
#include "tessaplate-clap/badge.hpp"

#ifndef TESSAPLATE_BUILD_ID
#define TESSAPLATE_BUILD_ID "0000000 00:00"
#endif

namespace tessaplate_clap {

namespace {
constexpr std::string_view BUILD_ID = TESSAPLATE_BUILD_ID;
static_assert(BUILD_ID.size() == 13, "the build id is a 7-character revision, a space and HH:MM");
}  // namespace

std::string_view build_id() noexcept {
    return BUILD_ID;
}

std::string badge(std::string_view version) {
    std::string text = "v";
    text += version;
    text += ' ';
    text += BUILD_ID;
    return text;
}

}  // namespace tessaplate_clap
