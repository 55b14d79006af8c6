// Common array of a list of arrays: the array of the all section of the model file,
// present only when every watershed holds the same non-empty array.
#pragma once

#include <optional>
#include <span>
#include <vector>

// One watershed's array; an absent one counts as an array of length 0.
struct Int_wrap_field {
    std::optional<std::vector<int>> field;
};

struct Real_wrap_field {
    std::optional<std::vector<float>> field;
};

namespace mod_arrays_all {

// `field_out` becomes the array of the first of the n wrappers when all n hold the same
// non-empty array (reals equal exactly, a NaN equals nothing); otherwise it is absent.
void create_arrays_integer(int n, std::span<const Int_wrap_field> fields,
                           std::optional<std::vector<int>>& field_out);
void create_arrays_real(int n, std::span<const Real_wrap_field> fields,
                        std::optional<std::vector<float>>& field_out);

}  // namespace mod_arrays_all
