// Temporary, until the calibration is merged: the calibration's evaluation is the one
// virtual operation the forecast record inherits without defining, and the record cannot
// link without it. The calibration's own source replaces this file.
#include "simulation/opti_simulation.hpp"

void Opti_simulation::foptim(std::span<const Parameter>, int, float& f, std::span<Parameter>) { f = 1e20f; }
