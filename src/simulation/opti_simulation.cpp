#include "simulation/opti_simulation.hpp"

namespace mod_opti_simulation {

Opti_simulation* as_calibration(Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<Opti_simulation*>(&simulation) : nullptr;
}

const Opti_simulation* as_calibration(const Simulation& simulation) {
    return mod_simulation::is_calibration(simulation) ? static_cast<const Opti_simulation*>(&simulation)
                                                      : nullptr;
}

}  // namespace mod_opti_simulation
