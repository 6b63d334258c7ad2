#pragma once
// Polyline icons of the 12 matrix curves, as text the editor draws.

#include <cstdint>
#include <string>
#include <vector>

namespace zorta_engine {

struct CurveGlyph {
    std::string points;    // 97 "X,Y" points, one decimal each, blank separated, in a 100 x 100 box
    float x0 = 0.0f;       // x of the first point
    float width = 100.0f;  // 100 - x0
    uint8_t curve = 0;
};

CurveGlyph curve_glyph(uint8_t curve);
std::vector<CurveGlyph> curve_glyphs();

}  // namespace zorta_engine
