// The building blocks of the parameter table: key paths of the model file, member paths
// to a parameter, and the orders derived from a table's rank columns (at compile time,
// where a rank given twice or missing stops the build).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

#include "parameters/parameter_keys.hpp"

namespace mod_watershed_parameters {

// A key of the model file by its field: keys can be given other texts, so the table holds
// which key, and each walker reads the text from its key table.
using Key = std::string Parameter_keys::*;

// The keys from a table down to a parameter's own table, outermost first.
class Key_path {
public:
    static constexpr std::size_t max_size = 3;
    // At compile time only, so that a longer path does not compile.
    consteval Key_path(std::initializer_list<Key> keys) : size_(keys.size()) {
        for (std::size_t i = 0; i < size_; ++i) keys_.at(i) = keys.begin()[i];
    }
    constexpr std::span<const Key> keys() const { return std::span(keys_).first(size_); }

private:
    std::array<Key, max_size> keys_{};
    std::size_t size_ = 0;
};

// The member reached from an owner through a chain of member pointers, outermost first:
// member_path<&Watershed::river, &River::area> is the river area of a watershed.
template <class>
struct Member_owner;
template <class Owner, class Member>
struct Member_owner<Member Owner::*> {
    using type = Owner;
};
template <auto First, auto... Rest>
constexpr auto& member_path(typename Member_owner<decltype(First)>::type& owner) {
    return ((owner.*First) .* ... .* Rest);
}

// A place in an order that meets other values between parameters: where (after which
// values), then the parameter's rank among those met there, from 0.
template <class Stage>
struct Place {
    Stage at;
    int rank;
};

// The rows of a table that `rank_of` ranks (-1: left out).
template <class Row, std::size_t M>
consteval std::size_t ranked_count(const std::array<Row, M>& table, int (*rank_of)(const Row&)) {
    std::size_t n = 0;
    for (const Row& row : table) n += rank_of(row) >= 0 ? 1 : 0;
    return n;
}

// An order of some of a table's parameters: the enumerators of the N rows that `rank_of`
// ranks, by rank. The ranks must run from 0 to N - 1, each once.
template <std::size_t N, class Row, std::size_t M>
consteval auto ranked(const std::array<Row, M>& table, int (*rank_of)(const Row&)) {
    std::array<decltype(Row::which), N> order{};
    std::array<bool, N> taken{};
    for (const Row& row : table) {
        const int rank = rank_of(row);
        if (rank < 0) continue;
        if (static_cast<std::size_t>(rank) >= N || taken.at(static_cast<std::size_t>(rank)))
            throw "ranks must run from 0 to the number of ranked rows less 1, each once";
        taken.at(static_cast<std::size_t>(rank)) = true;
        order.at(static_cast<std::size_t>(rank)) = row.which;
    }
    return order;
}

// An order cut into the stages it meets parameters at: stage s holds entries starts[s] to
// starts[s + 1] - 1.
template <class Which, class Stage, std::size_t N, std::size_t S>
struct Staged_order {
    std::array<Which, N> order;
    std::array<std::size_t, S + 1> starts;

    constexpr std::span<const Which> at(Stage stage) const {
        const auto s = static_cast<std::size_t>(stage);
        return std::span(order).subspan(starts.at(s), starts.at(s + 1) - starts.at(s));
    }
};

// The order of every row by stage, then by rank within its stage. The ranks of a stage
// must run from 0 up, each once.
template <std::size_t S, class Stage, class Row, std::size_t N>
consteval auto staged(const std::array<Row, N>& table, Place<Stage> (*place_of)(const Row&)) {
    Staged_order<decltype(Row::which), Stage, N, S> out{};
    std::array<std::size_t, S> counts{};
    for (const Row& row : table) ++counts.at(static_cast<std::size_t>(place_of(row).at));
    out.starts.at(0) = 0;
    for (std::size_t s = 0; s < S; ++s) out.starts.at(s + 1) = out.starts.at(s) + counts.at(s);
    std::array<bool, N> taken{};
    for (const Row& row : table) {
        const Place<Stage> place = place_of(row);
        const auto s = static_cast<std::size_t>(place.at);
        const auto rank = static_cast<std::size_t>(place.rank);
        if (place.rank < 0 || rank >= counts.at(s) || taken.at(out.starts.at(s) + rank))
            throw "the ranks of a stage must run from 0 to its number of rows less 1, each once";
        taken.at(out.starts.at(s) + rank) = true;
        out.order.at(out.starts.at(s) + rank) = row.which;
    }
    return out;
}

// A table's enumerators in table order.
template <class Row, std::size_t N>
consteval auto table_order(const std::array<Row, N>& table) {
    std::array<decltype(Row::which), N> order{};
    for (std::size_t i = 0; i < N; ++i) order.at(i) = table.at(i).which;
    return order;
}

}  // namespace mod_watershed_parameters
