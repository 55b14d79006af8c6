// The interface of a watershed's model states: one state part, or the composite of parts.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/tree_sizes.hpp"
#include "states/states_flow.hpp"

// States are addressed by name (matched exactly, trailing blanks ignored) and flattened
// into one row of reals whose length and column names depend only on the tree-wide sizes
// passed in, so every watershed of a collection gives rows of the same layout.
// Name-keyed operations ignore names the record does not know: a get then leaves its out
// argument as it came. Reservoir indices of flow windows are 0-based.
class States_component {
public:
    virtual ~States_component() = default;

    // A deep copy of the same kind.
    virtual std::unique_ptr<States_component> clone() const = 0;

    // Number of values the record contributes to a states row.
    virtual int get_array_size(const Tree_sizes& sizes) const = 0;
    // Its values in column order, get_array_size values; an array shorter than its
    // block leaves zeros in the rest of the block.
    virtual std::vector<float> get_array(const Tree_sizes& sizes) const = 0;
    // flows <- the named pair of windows, aligned at their most recent end.
    virtual void get_state_flows(std::string_view name, State_flows& flows, int index) const = 0;
    // Copies the front of the named vector into values (no more than both hold).
    virtual void get_vector_real(std::string_view name, std::span<float> values) const = 0;
    // Takes the record's values from the front of values, in column order. Arrays keep
    // their lengths; values missing at the end of a short row leave their fields as they are.
    virtual void set_array(const Tree_sizes& sizes, std::span<const float> values) = 0;
    // Length of the named vector; 0 for an unknown name or an absent vector.
    virtual int get_vector_size(std::string_view name) const = 0;
    virtual void get_scalar_real(std::string_view name, float& value) const = 0;
    // Copies the values of other when it is a record of the same kind; otherwise nothing.
    virtual void set_from(const States_component& other) = 0;
    // Column names (at most 100 characters) in column order, get_array_size of them.
    virtual std::vector<std::string> get_header(const Tree_sizes& sizes) const = 0;
    // The named pair of windows <- flows, aligned at their most recent end.
    virtual void set_state_flows(std::string_view name, const State_flows& flows, int index) = 0;
    virtual void set_to_zero() = 0;
    // Replaces the named vector by the values.
    virtual void set_vector_real(std::string_view name, std::span<const float> values) = 0;
    virtual void set_scalar_real(std::string_view name, float value) = 0;

protected:
    States_component() = default;
    States_component(const States_component&) = default;
    States_component(States_component&&) = default;
    States_component& operator=(const States_component&) = default;
    States_component& operator=(States_component&&) = default;
};

// Owns one state part of any kind, or nothing; a copy is a deep copy of the same kind.
class States_part {
public:
    States_part() = default;
    explicit States_part(std::unique_ptr<States_component> part) : part_(std::move(part)) {}
    States_part(const States_part& other) : part_(other.part_ ? other.part_->clone() : nullptr) {}
    States_part(States_part&&) noexcept = default;
    States_part& operator=(const States_part& other) {
        if (this != &other) part_ = other.part_ ? other.part_->clone() : nullptr;
        return *this;
    }
    States_part& operator=(States_part&&) noexcept = default;

    explicit operator bool() const { return part_ != nullptr; }
    States_component* get() { return part_.get(); }
    const States_component* get() const { return part_.get(); }
    States_component& operator*() { return *part_; }
    const States_component& operator*() const { return *part_; }
    States_component* operator->() { return part_.get(); }
    const States_component* operator->() const { return part_.get(); }
    void reset() { part_.reset(); }

private:
    std::unique_ptr<States_component> part_;
};

namespace mod_states_component {

// A state name without its trailing blanks.
std::string_view state_name(std::string_view name);

// A size from Tree_sizes as a block length: negative counts give empty blocks.
int block(int n);

// The elements of an array that may be absent (absent: none).
std::span<const float> elements(const std::optional<std::vector<float>>& array);
std::span<float> elements(std::optional<std::vector<float>>& array);

// The part of a flow window that fills a row block of n values: the whole window when it
// fits (a shorter one fills the front of the block), else its n most recent flows.
std::span<const float> window_block(const Flow_window& window, int n);
std::span<float> window_block(Flow_window& window, int n);

// Length of a named array (nullptr for a name the record does not know); 0 when absent.
int vector_size(const std::optional<std::vector<float>>* array);

// Copies the front of a named array into values (no more than both hold); nothing for an
// unknown name or an absent array.
void get_vector(const std::optional<std::vector<float>>* array, std::span<float> values);

// Copies the first min(len(target), len(source)) elements; absent arrays copy nothing.
void copy_front(std::optional<std::vector<float>>& target,
                const std::optional<std::vector<float>>& source);

}  // namespace mod_states_component
