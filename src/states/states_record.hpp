// A flat row of state values with a cursor: a state part writes its values into it in
// column order and reads them back in the same order.
#pragma once

#include <optional>
#include <span>
#include <vector>

struct States_record {
    std::optional<std::vector<float>> values;
    // 0-based index of the next value to write or read.
    int position = 0;

    // n zeros (0 or less: none); the cursor stays.
    void allocate_states_record(int n);
    // Writes the value at the cursor and advances it. Writes outside the row are
    // dropped and reads outside it leave their target as it is; the cursor advances.
    void append_int(int i);
    void append_real(float x);
    // Copies the array into the block of n values at the cursor (no more than the array,
    // the block and the row hold) and advances the cursor by n. The rest of the block
    // keeps its values.
    void append_1d(std::span<const float> array, int n);
    // The value at the cursor truncated toward zero (NaN gives 0, values beyond the int
    // range the nearest int).
    void return_int(int& i);
    void return_real(float& x);
    // Fills the front of the array from the block of n values at the cursor (no more
    // than both hold) and advances the cursor by n; the array keeps its length.
    void return_1d(std::span<float> array, int n);
    // Cursor at `start`, every value present set to 0.
    void init_states_record(int start = 0);
    // Cursor at `start`; the row becomes a copy of `row`.
    void init_states_record(std::span<const float> row, int start = 0);
    void increment_n(int n);
};
