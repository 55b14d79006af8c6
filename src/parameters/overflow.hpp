// Overflow of a store above a threshold, released with its own half-life.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "parameters/halflife.hpp"
#include "utils/choices.hpp"
#include "utils/text.hpp"

// Where the transfer store's overflow goes.
enum class Overflow_route { river, loss, groundwater };

struct Overflow {
    Halflife halflife{.param = {.value = 0.0f, .lower = 0.001f, .upper = 20.0f}};
    Parameter threshold{.value = 0.0f, .lower = 0.0f, .upper = 9999.0f};  // [mm]; <= 0: never
    // Where the transfer store's overflow goes: "no" to the river, "loss" out of the
    // model, "groundwater" to the first groundwater store.
    std::string loss = "no";

    // The texts `loss` accepts, trailing blanks aside. Any other would run as "no".
    static constexpr std::array<std::string_view, 3> losses{"no", "loss", "groundwater"};

    // Refuses a loss text that names none of them; `what` names it in the message.
    static bool check_loss(std::string_view what, std::string_view text, Error& error) {
        return mod_choices::check(what, text, losses, error);
    }

    // The loss text decoded once, trailing blanks ignored.
    Overflow_route route() const {
        const std::string_view text = mod_text::trim_right(loss);
        if (text == "loss") return Overflow_route::loss;
        if (text == "groundwater") return Overflow_route::groundwater;
        return Overflow_route::river;
    }
};
