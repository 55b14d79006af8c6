// The states of the groundwater influences: the two lag stores of each influence.
#pragma once

#include "states/states_component.hpp"

// Vector names "h_infl_gw" and "gm_infl_gw"; no scalar and no flow windows.
// Row: h_infl_gw.1..n_infl, then gm_infl_gw.1..n_infl.
class States_infl final : public States_component {
public:
    std::optional<std::vector<float>> h_infl_gw;   // rise store per influence, influence 1 first
    std::optional<std::vector<float>> gm_infl_gw;  // fall store per influence

    std::unique_ptr<States_component> clone() const override;
    int get_array_size(const Tree_sizes& sizes) const override;
    std::vector<float> get_array(const Tree_sizes& sizes) const override;
    void get_state_flows(std::string_view, State_flows&, int) const override {}
    void get_vector_real(std::string_view name, std::span<float> values) const override;
    void set_array(const Tree_sizes& sizes, std::span<const float> values) override;
    int get_vector_size(std::string_view name) const override;
    void get_scalar_real(std::string_view, float&) const override {}
    void set_from(const States_component& other) override;
    std::vector<std::string> get_header(const Tree_sizes& sizes) const override;
    void set_state_flows(std::string_view, const State_flows&, int) override {}
    void set_to_zero() override;
    void set_vector_real(std::string_view name, std::span<const float> values) override;
    void set_scalar_real(std::string_view, float) override {}

    // Both arrays become n_infl zeros.
    void allocate_infl(int n_infl);

private:
    std::optional<std::vector<float>>* vector(std::string_view name);
    const std::optional<std::vector<float>>* vector(std::string_view name) const;
};
