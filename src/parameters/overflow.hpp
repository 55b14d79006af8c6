// Overflow of a store above a threshold, released with its own half-life.
#pragma once

#include <string>
#include <string_view>

#include "parameters/halflife.hpp"
#include "utils/text.hpp"

// Where the transfer store's overflow goes.
enum class Overflow_route { river, loss, groundwater };

struct Overflow {
    Halflife halflife{.param = {.value = 0.0f, .lower = 0.001f, .upper = 20.0f}};
    Parameter threshold{.value = 0.0f, .lower = 0.0f, .upper = 9999.0f};  // [mm]; <= 0: never
    std::string loss = "no";  // "loss", "groundwater", anything else: to the river

    // The loss text decoded once, trailing blanks ignored.
    Overflow_route route() const {
        const std::string_view text = mod_text::trim_right(loss);
        if (text == "loss") return Overflow_route::loss;
        if (text == "groundwater") return Overflow_route::groundwater;
        return Overflow_route::river;
    }
};
