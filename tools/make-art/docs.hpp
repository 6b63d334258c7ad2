#pragma once
// A picture for people: every skin frame at one scale on one sheet, with its skin's name and
// frame numbers. (The whole faceplate as the editor shows it comes from tools/render-layout.)
#include <string>

#include "tessaplate-core/pixmap.hpp"

namespace make_art {

tessaplate_core::Pixmap contact_sheet(float scale);

// Writes contact-<s>x.png for each scale into `dir`.
bool write_docs(const std::string& dir, std::string& error);

}  // namespace make_art
