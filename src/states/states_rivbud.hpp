// The states of the river-flow budget: the routing windows of each budget component.
#pragma once

#include "states/states_component.hpp"

// Flow-window names "q_runoff", "q_runoff_overflow" and, for reservoir `index` (0-based),
// "q_gw_baseflow", "q_gw_exchange", "q_gw_overflow"; no scalar and no vector.
// Row, each pair of windows local (lag_l values) then outlet (lag_o values):
// q_runoff, q_runoff_overflow, then per reservoir i = 1..n_gw its baseflow, exchange and
// overflow, columns "q_gw_baseflow_local.<i>.<k>" and so on.
class States_rivbud final : public States_component {
public:
    State_flows q_runoff;           // transfer runoff
    State_flows q_runoff_overflow;  // transfer overflow
    std::optional<std::vector<State_flows>> q_gw_exchange;  // per groundwater reservoir
    std::optional<std::vector<State_flows>> q_gw_overflow;  // per groundwater reservoir
    std::optional<std::vector<State_flows>> q_gw_baseflow;  // per groundwater reservoir

    std::unique_ptr<States_component> clone() const override;
    int get_array_size(const Tree_sizes& sizes) const override;
    std::vector<float> get_array(const Tree_sizes& sizes) const override;
    void get_state_flows(std::string_view name, State_flows& flows, int index) const override;
    void get_vector_real(std::string_view, std::span<float>) const override {}
    void set_array(const Tree_sizes& sizes, std::span<const float> values) override;
    int get_vector_size(std::string_view) const override { return 0; }
    void get_scalar_real(std::string_view, float&) const override {}
    void set_from(const States_component& other) override;
    std::vector<std::string> get_header(const Tree_sizes& sizes) const override;
    void set_state_flows(std::string_view name, const State_flows& flows, int index) override;
    void set_to_zero() override;
    void set_vector_real(std::string_view, std::span<const float>) override {}
    void set_scalar_real(std::string_view, float) override {}

    // Every pair of windows becomes n_local and n_outlet zeros, with n_gw pairs in each
    // per-reservoir array.
    void allocate_rivbud(int n_local, int n_outlet, int n_gw);

private:
    State_flows* flows_of(std::string_view name, int index);
    const State_flows* flows_of(std::string_view name, int index) const;
};
