/*
 * Helpers that copy, compare and scale a Parameter, each handling its flags as its declaration
 * states.
 */
#include "parameters/parameter.hpp"

namespace mod_parameter {

void assign(Parameter& place, const Parameter& given) {
    const bool has_bounds = place.has_bounds;
    place = given;
    // Restored after the whole-struct copy, which overwrote it with the given flag.
    place.has_bounds = has_bounds;
}

bool equal(const Parameter& a, const Parameter& b) {
    return a.value == b.value && a.lower == b.lower && a.upper == b.upper && a.opti == b.opti &&
           a.sameas == b.sameas;
}

Parameter parameter_mul_parameter(const Parameter& a, const Parameter& b) {
    Parameter product = a;
    product.value = a.value * b.value;
    // Example: bounds [1, 2] times [3, 4] give [3, 8]; the products of negative bounds may come
    // out reversed.
    product.lower = a.lower * b.lower;
    product.upper = a.upper * b.upper;
    return product;
}

Parameter parameter_mul_real(const Parameter& p, float r) {
    Parameter product = p;
    product.value = p.value * r;
    product.lower = p.lower * r;
    product.upper = p.upper * r;
    return product;
}

}  // namespace mod_parameter
