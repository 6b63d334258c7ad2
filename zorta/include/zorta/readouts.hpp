#pragma once
// What the live readouts of the faceplate show, apart from their drawing: an operator's
// frequency texts, the gain-reduction bar's fall and the scope's triggered trace.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorta::live {

// The left and right texts of operator `op`'s (1..6) readout: "14/1 +0.00" and "+0c" in ratio
// mode, "FIXED 440.00 Hz" and nothing at a fixed frequency.
struct ReadoutTexts {
    std::string left;
    std::string right;
    friend bool operator==(const ReadoutTexts&, const ReadoutTexts&) = default;
};
ReadoutTexts op_readout(std::span<const float> values, std::uint32_t op);

// The limiter's gain reduction as a bar that jumps up and falls at 60 dB/s. A redraw is due when
// the value moved 0.05 dB or more from what was last drawn, so a slow fall still gets drawn
// once it has added up.
class GainReductionFall {
  public:
    static constexpr float FALL_DB_PER_S = 60.0f;
    static constexpr float REDRAW_DB = 0.05f;

    // `engine_db` is the limiter's smallest gain in dB (0 or below); answers whether to redraw.
    bool update(double now_ms, float engine_db);
    float shown() const { return shown_; }  // dB of reduction, 0 or more

  private:
    bool updated_ = false;
    double last_ms_ = 0.0;
    float shown_ = 0.0f;
    float drawn_ = 0.0f;
};

// The scope's trace: the newest 1536 of the 4096 raw samples taken every fourth, started at the
// first rising zero crossing among the first 96 (else at sample 96), spread over 84 columns,
// each given as its row 0..31 (0 at the top, +1.25 full scale).
inline constexpr std::size_t SCOPE_RAW = 4096;
inline constexpr std::size_t SCOPE_SAMPLES = 384;
inline constexpr std::size_t SCOPE_COLS = 84;
inline constexpr int SCOPE_ROWS = 32;

// `samples` keeps its capacity: it is filled in place with the decimated samples.
std::array<int, SCOPE_COLS> scope_trace(std::span<const float> raw, std::vector<float>& samples);
int scope_row(float v);

}  // namespace zorta::live
