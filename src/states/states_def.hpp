// The standard states of a watershed: store levels, pumping lags and routing windows.
#pragma once

#include <array>

#include "states/states_component.hpp"

// Names: scalars "h_thornthwaite", "h_edijatno", "h_transfer", "h_snow", "r_snow",
// "h_pump_riv", "h_pump_gw", "gm_pump_riv", "gm_pump_gw"; vectors "h_groundwater",
// "q_local", "q_outlet" (the two windows of q); flow windows "q".
// Row: the nine scalars (the level of the progressive store under the column name
// "h_progressive"), then h_groundwater.1..n_gw, q_local.1..lag_l, q_outlet.1..lag_o.
class States_def final : public States_component {
public:
    float h_thornthwaite = 0.0f;  // Thornthwaite soil store [mm]
    float h_edijatno = 0.0f;      // progressive soil store [mm]
    float h_transfer = 0.0f;      // transfer store [mm]
    float h_snow = 0.0f;          // snow stock [mm]
    float r_snow = 0.0f;          // liquid water of the snow pack [fraction of its stock]
    std::optional<std::vector<float>> h_groundwater;  // per reservoir, reservoir 1 first [mm]
    float h_pump_riv = 0.0f;   // rise store of the river-pumping lag
    float h_pump_gw = 0.0f;    // rise store of the groundwater-pumping lag
    float gm_pump_riv = 0.0f;  // fall store of the river-pumping lag
    float gm_pump_gw = 0.0f;   // fall store of the groundwater-pumping lag
    State_flows q;             // recent local [mm/step] and outlet [m3/s] flows

    std::unique_ptr<States_component> clone() const override;
    int get_array_size(const Tree_sizes& sizes) const override;
    std::vector<float> get_array(const Tree_sizes& sizes) const override;
    void get_state_flows(std::string_view name, State_flows& flows, int index) const override;
    void get_vector_real(std::string_view name, std::span<float> values) const override;
    void set_array(const Tree_sizes& sizes, std::span<const float> values) override;
    int get_vector_size(std::string_view name) const override;
    void get_scalar_real(std::string_view name, float& value) const override;
    void set_from(const States_component& other) override;
    std::vector<std::string> get_header(const Tree_sizes& sizes) const override;
    void set_state_flows(std::string_view name, const State_flows& flows, int index) override;
    void set_to_zero() override;
    void set_vector_real(std::string_view name, std::span<const float> values) override;
    void set_scalar_real(std::string_view name, float value) override;

    // h_groundwater becomes n_gw zeros and q windows of n_local and n_outlet zeros; the
    // scalars stay.
    void allocate_def(int n_local, int n_outlet, int n_gw);

private:
    const std::optional<std::vector<float>>* vector(std::string_view name) const;
};

namespace mod_states_def {

// The nine scalar states in the order the Python states handle numbers them (0 to 8).
inline constexpr std::array<std::string_view, 9> scalar_names = {
    "h_thornthwaite", "h_edijatno", "h_transfer",  "h_snow",    "r_snow",
    "h_pump_riv",     "h_pump_gw",  "gm_pump_riv", "gm_pump_gw"};

}  // namespace mod_states_def
