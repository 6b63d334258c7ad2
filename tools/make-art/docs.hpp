#pragma once
// Pictures for people: a contact sheet of every skin frame per scale, and the whole faceplate put
// together from the committed art the way the editor layers it (faceplate, shown pages, sprites).
#include <string>

#include "tessaplate-core/pixmap.hpp"

namespace make_art {

tessaplate_core::Pixmap contact_sheet(float scale);
tessaplate_core::Pixmap screenshot(float scale);

// Writes contact-<s>x.png and faceplate-<s>x.png into `dir`.
bool write_docs(const std::string& dir, std::string& error);

}  // namespace make_art
