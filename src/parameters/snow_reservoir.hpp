// Snow pack: stores precipitation fallen as snow, melts it by degree-days, by rain and from
// the ground, lets PET evaporate from it and holds back liquid water up to a fraction.
#pragma once

#include <algorithm>

#include "parameters/degree_day.hpp"
#include "parameters/parameter.hpp"
#include "parameters/snow_correction.hpp"

struct Snow_reservoir {
    Snow_correction correction;
    Degree_day degree_day;
    Parameter retention_capacity;     // largest liquid water held [% of the stock]
    Parameter melting;                // melt from the ground [0.1 mm/day]
    float melting_step = 0.0f;        // ground melt [mm/step]
    float retention_fraction = 0.0f;  // retention_capacity / 100
    float stock = 0.0f;               // water equivalent, liquid water included [mm]
    float min_temperature = 0.0f;     // lowest corrected temperature since init_snow [degree C]
    float max_stock = 0.0f;           // highest stock since init_snow [mm]
    float liquid_ratio = 0.0f;        // liquid water as a fraction of the stock

    // Derived fields for the time step dt [s]; resets the two trackers.
    void init_snow(int dt);

    // [mm/step]; temperature [degree C]. `snow` is the step's snow value, or exactly 1e20
    // when there is no snow series: the temperature then decides between rain and snow.
    // While snow is left after the step, the aet includes the rain that met the PET,
    // so it can reach twice the PET.
    void production(float rainfall, float pet, float snow, float temperature, float& melt_soil,
                    float& melt, float& runoff, float& aet, float& unsatisfied_pet) {
        const float t = temperature + correction.temperature.value;
        float p = rainfall;
        float fallen;
        if (snow == 1e20f) {
            if (t < 0.0f) {
                fallen = p;
                p = 0.0f;
            } else {
                fallen = 0.0f;
            }
        } else {
            fallen = snow;
        }
        min_temperature = std::min(min_temperature, t);
        if (stock == 0.0f) liquid_ratio = 0.0f;
        const float s0 = stock;
        stock = s0 + fallen;
        soil_melt(melt_soil);
        float degree_day_part;
        degree_day_melt(t, degree_day_part);
        aet = 0.0f;
        unsatisfied_pet = 0.0f;
        if (pet > p) {
            evaporation(pet - p, aet, unsatisfied_pet);
            melt = degree_day_part;
        } else {
            float rain_part;
            rainfall_melt(t, p - pet, rain_part);
            unsatisfied_pet = pet;
            melt = rain_part + degree_day_part;
        }
        retention(s0, p, pet, melt, runoff);
        // While the pack holds snow the soil gets only the ground melt: the rain that met
        // the PET (all of it, or the PET's worth) leaves as evaporation from the pack, or
        // the store budget would not close.
        if (stock > 0.0f) aet = aet + std::min(p, pet);
        if (stock == 0.0f) liquid_ratio = 0.0f;
        max_stock = std::max(max_stock, stock);
    }

    // Sub-steps: each takes its melt or evaporation out of the stock, never below 0.
    void soil_melt(float& melt) {
        melt = 0.0f;
        if (melting_step > 0.0f) take(melting_step, melt);
    }

    void degree_day_melt(float temperature, float& melt) {
        melt = 0.0f;
        const float threshold = degree_day.temperature.value;
        if (temperature > threshold)
            take((temperature - threshold) * degree_day.coefficient_step, melt);
    }

    void rainfall_melt(float temperature, float rain, float& melt) {
        melt = 0.0f;
        if (temperature > 0.0f) take(rain * correction.rainfall_factor * temperature / 79.7f, melt);
    }

    // Returns the remaining demand too.
    float evaporation(float demand, float& evaporated, float& remaining) {
        const float corrected = demand * correction.pet_factor;
        take(corrected, evaporated);
        remaining = std::max(corrected - evaporated, 0.0f);
        return remaining;
    }

    // s0: stock at the start of the step. Holds back part of the arriving liquid water
    // (melt and net rain), reducing the melt in proportion; the rest of the net rain runs off.
    void retention(float s0, float rainfall, float pet, float& melt, float& runoff) {
        runoff = 0.0f;
        if (stock <= 0.0f) return;
        const float d = rainfall - pet;
        const float n = std::max(d, 0.0f);
        const float w = melt + n;
        const float rf = retention_fraction;
        liquid_ratio = std::min((liquid_ratio * s0 + w) / stock, rf);
        if (w > 0.0f) {
            const float held = std::min((rf - liquid_ratio) * stock, w);
            stock = stock + held;
            const float k = 1.0f - held / w;
            melt = melt * k;
            runoff = std::max(d * k, 0.0f);
        } else {
            runoff = n;
        }
    }

private:
    void take(float amount, float& taken) {
        const float left = std::max(stock - amount, 0.0f);
        taken = stock - left;
        stock = left;
    }
};
