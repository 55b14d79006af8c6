// Buffers handed to Python as NumPy arrays without a copy.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vostrel_utils {

namespace nb = nanobind;

template <class T>
using Array_2d = nb::ndarray<nb::numpy, T, nb::ndim<2>, nb::f_contig>;

// A rows x columns array over a column-major buffer (strides (1, rows) in elements). A
// capsule takes the buffer over, so the array is its only owner and outlives whatever
// produced it.
template <class T>
Array_2d<T> to_ndarray_2d(std::size_t rows, std::size_t columns, std::vector<T>&& buffer) {
    auto owned = std::make_unique<std::vector<T>>(std::move(buffer));
    T* data = owned->data();
    nb::capsule owner(owned.get(), [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
    owned.release();
    const std::size_t shape[2] = {rows, columns};
    const std::int64_t strides[2] = {1, static_cast<std::int64_t>(rows)};
    return Array_2d<T>(data, 2, shape, owner, strides);
}

}  // namespace vostrel_utils
