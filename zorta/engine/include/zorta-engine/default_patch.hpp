#pragma once
// The init patch: the sound the engine starts from until the host seeds real values.

#include <array>

#include "zorta-engine/params.hpp"
#include "zorta-engine/shared_params.hpp"

namespace zorta_engine {

// The 209 plain values of the init patch in table order.
const std::array<float, ENGINE_PARAM_COUNT>& default_param_values() noexcept;

// The 16 matrix slots of the init patch.
const std::array<MatrixRow, MATRIX_SLOTS>& default_matrix() noexcept;

}  // namespace zorta_engine
