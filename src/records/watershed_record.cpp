#include "records/watershed_record.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/arrays_all.hpp"
#include "records/keywords.hpp"
#include "records/maxcount.hpp"
#include "records/write_value.hpp"
#include "utils/text.hpp"

namespace {

// A loss text keeps at most this many bytes.
constexpr std::size_t loss_width = 20;

const Toml_table empty_table{};

// The first `width` bytes without splitting a UTF-8 sequence (a split one would not
// parse when written back), then without trailing blanks.
std::string cut_text(std::string_view text, std::size_t width) {
    if (text.size() > width) {
        std::size_t end = width;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    return std::string(mod_text::trim_right(text));
}

std::span<const Watershed> watersheds_of(const Tree& tree) {
    if (!tree.watersheds) return {};
    const auto n = static_cast<std::size_t>(std::max(tree.nwatershed, 0));
    return std::span<const Watershed>(*tree.watersheds).first(std::min(n, tree.watersheds->size()));
}

std::span<Watershed> watersheds_of(Tree& tree) {
    if (!tree.watersheds) return {};
    const auto n = static_cast<std::size_t>(std::max(tree.nwatershed, 0));
    return std::span<Watershed>(*tree.watersheds).first(std::min(n, tree.watersheds->size()));
}

// The same member of each target.
template <class Range, class Owner, class T>
std::vector<T*> each(const Range& owners, T Owner::*member) {
    std::vector<T*> out;
    out.reserve(std::size(owners));
    for (auto* owner : owners) out.push_back(&(owner->*member));
    return out;
}

template <class T, class Value>
void assign(std::span<T* const> targets, Value T::*member, const Value& value) {
    for (T* t : targets) t->*member = value;
}

// The table under `key`: null when absent, and when the key holds something else, which
// fails with the "table" diagnostic.
const Toml_table* find_table(const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error) {
    const Toml_table* child = nullptr;
    int origin = 0;
    const int status = mod_toml_tree::get_table(table, key, child, origin);
    if (status == toml_stat::missing) return nullptr;
    mod_keywords::error_message(key, "table", status, origin, context, error);
    return child;
}

const Toml_array* find_array(const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error) {
    const Toml_array* child = nullptr;
    int origin = 0;
    const int status = mod_toml_tree::get_array(table, key, child, origin);
    if (status == toml_stat::missing) return nullptr;
    mod_keywords::error_message(key, "array", status, origin, context, error);
    return child;
}

// One scalar met while walking a table's keys.
template <class T>
void read_entry(const Toml_entry& entry, std::string_view kind, T& value,
                const Toml_context& context, Error& error) {
    const int status = mod_toml_tree::get(entry.value, value);
    mod_keywords::error_message(entry.key, kind, status, entry.value.origin, context, error);
}

// One scalar met while walking a table's keys, given to every target unless it holds
// another kind (`error` then set).
template <class T, class Value>
void read_member(const Toml_entry& entry, std::string_view kind, std::span<T* const> targets,
                 Value T::*member, const Toml_context& context, Error& error) {
    Value v{};
    read_entry(entry, kind, v, context, error);
    if (!error) assign(targets, member, v);
}

// Array elements of one kind.
template <class T>
bool read_elements(const Toml_array& array, std::string_view key, std::string_view kind,
                   std::vector<T>& values, const Toml_context& context, Error& error) {
    values.assign(array.size(), T{});
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        const int status = mod_toml_tree::get_value(array, i, values[i], origin);
        mod_keywords::error_message(key, kind, status, origin, context, error);
        if (error) return false;
    }
    return true;
}

// Entries of a table whose keys read as integers, sorted by number. False when the
// numbers are not exactly 1 to n.
struct Numbered_entry {
    int number = 0;
    const Toml_entry* entry = nullptr;
};

bool numbered_entries(const Toml_table& table, std::vector<Numbered_entry>& out) {
    out.clear();
    for (const auto& entry : table.entries) {
        int number = 0;
        if (mod_serde_class::read_integer_key(entry.key, number)) out.push_back({number, &entry});
    }
    std::stable_sort(out.begin(), out.end(), [](const Numbered_entry& a, const Numbered_entry& b) {
        return a.number < b.number;
    });
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].number != static_cast<int>(i) + 1) return false;
    return true;
}

// The table of a numbered entry; a value of another kind fails on its own key.
const Toml_table* numbered_table(const Numbered_entry& numbered, const Toml_context& context,
                                 Error& error) {
    const Toml_table* child = numbered.entry->value.as_table();
    if (child == nullptr)
        mod_keywords::error_message(numbered.entry->key, "table", toml_stat::type_mismatch,
                                    numbered.entry->value.origin, context, error);
    return child;
}

std::size_t reservoir_count(const Watershed& w) {
    return w.groundwater.reservoirs ? w.groundwater.reservoirs->size() : 0;
}

std::size_t influence_count(const Watershed& w) {
    return w.influence.groundwater ? w.influence.groundwater->size() : 0;
}

}  // namespace

void Watershed_record::load_from_toml(Toml_table& table, const Toml_context& context,
                                      Error& error) {
    const Toml_table* watershed = find_table(table, keywords.watershed, context, error);
    if (error) return;
    read_watersheds(context, tree, watershed != nullptr ? *watershed : empty_table, error);
}

void Watershed_record::read_watersheds(const Toml_context& context, Tree& target,
                                       const Toml_table& table, Error& error) const {
    const std::span<Watershed> ws = watersheds_of(target);
    std::vector<Watershed*> everyone;
    everyone.reserve(ws.size());
    for (Watershed& w : ws) everyone.push_back(&w);

    const auto is_all = [&](const Toml_entry& entry) {
        return mod_text::trim_right(entry.key) == keywords.all;
    };
    for (const auto& entry : table.entries) {
        const Toml_table* section = entry.value.as_table();
        if (section == nullptr) {
            mod_keywords::error_message(entry.key, "table", toml_stat::type_mismatch,
                                        entry.value.origin, context, error);
            return;
        }
        if (!is_all(entry)) continue;
        read_watershed(context, everyone, *section, error);
        if (error) return;
    }
    for (const auto& entry : table.entries) {
        if (is_all(entry)) continue;
        int id = 0;
        Watershed* match = nullptr;
        if (mod_serde_class::read_integer_key(entry.key, id)) {
            const auto found =
                std::find_if(ws.begin(), ws.end(), [&](const Watershed& w) { return w.id == id; });
            if (found != ws.end()) match = &*found;
        }
        if (match == nullptr) {
            std::cout << " Warning: watershed " << entry.key
                      << " not defined in watersheds tree.\n";
            continue;
        }
        const std::vector<Watershed*> one{match};
        read_watershed(context, one, *entry.value.as_table(), error);
        if (error) return;
    }

    // Only once every section is read: a later section may add the reservoir that an
    // earlier one names as observed. A watershed that no section reached still needs a
    // store to compute its level.
    for (Watershed& w : ws) {
        if (reservoir_count(w) == 0) w.groundwater.reservoirs.emplace(1);
    }
    for (const Watershed& w : ws) {
        const int observed = w.groundwater.observed_reservoir;
        if (observed < 1 || static_cast<std::size_t>(observed) > reservoir_count(w)) {
            set_error(error, "Groundwater observed reservoir " + std::to_string(observed) +
                                 " undefined in watershed " + std::to_string(w.id));
            return;
        }
    }
}

void Watershed_record::read_watershed(const Toml_context& context,
                                      std::span<Watershed* const> targets,
                                      const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    int origin = 0;
    std::string name;
    int status = mod_toml_tree::get_value(table, kw.name, name, std::string(), origin);
    mod_keywords::error_message(kw.name, "string value", status, origin, context, error);
    if (error) return;
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    for (Watershed* w : targets) w->name = blank ? "Watershed " + std::to_string(w->id) : name;

    bool flag = false;
    status = mod_toml_tree::get_value(table, kw.is_confluence, flag, false, origin);
    mod_keywords::error_message(kw.is_confluence, "boolean value", status, origin, context, error);
    if (error) return;
    assign(targets, &Watershed::is_confluence, flag);
    status = mod_toml_tree::get_value(table, kw.unit_time_step, flag, false, origin);
    mod_keywords::error_message(kw.unit_time_step, "boolean value", status, origin, context, error);
    if (error) return;
    assign(targets, &Watershed::unit_time_step, flag);

    using W = Watershed;
    using R = Watershed_record;
    // The reader of a sub-table, when present, over the same member of every target.
    const auto section = [&](std::string_view key, auto member, auto read) {
        if (const Toml_table* t = find_table(table, key, context, error))
            (this->*read)(context, each(targets, member), *t, error);
        return !error;
    };
    if (!section(kw.forecast, &W::forecast, &R::read_forecast)) return;
    if (!section(kw.river, &W::river, &R::read_river)) return;
    {
        const Toml_table* t = find_table(table, kw.meteo, context, error);
        if (error) return;
        read_meteo(context, each(targets, &Watershed::meteo), t != nullptr ? *t : empty_table,
                   error);
        if (error) return;
    }
    if (!section(kw.thornthwaite, &W::thornthwaite, &R::read_thornthwaite)) return;
    if (!section(kw.progressive, &W::progressive, &R::read_edijatno)) return;
    if (!section(kw.transfer, &W::transfer, &R::read_transfer)) return;
    if (!section(kw.correction, &W::correction, &R::read_correction)) return;
    if (!section(kw.influence, &W::influence, &R::read_influence)) return;
    if (!section(kw.pumping, &W::pumping, &R::read_pumping)) return;
    {
        const Toml_table* t = find_table(table, kw.groundwater, context, error);
        if (error) return;
        read_groundwater(context, targets, t != nullptr ? *t : empty_table, error);
        if (error) return;
    }
    section(kw.snow, &W::snow, &R::read_snow);
}

void Watershed_record::read_parameter(const Toml_context& context,
                                      std::span<Parameter* const> targets,
                                      const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    const bool bounds = !targets.empty() && targets.front()->has_bounds;
    for (const auto& entry : table.entries) {
        if (entry.key == kw.value)
            read_member(entry, "real value", targets, &Parameter::value, context, error);
        else if (entry.key == kw.opti)
            read_member(entry, "boolean value", targets, &Parameter::opti, context, error);
        else if (!bounds)
            continue;
        else if (entry.key == kw.lower)
            read_member(entry, "real value", targets, &Parameter::lower, context, error);
        else if (entry.key == kw.upper)
            read_member(entry, "real value", targets, &Parameter::upper, context, error);
        else if (entry.key == kw.sameas)
            read_member(entry, "integer value", targets, &Parameter::sameas, context, error);
        if (error) return;
    }
}

namespace {

// The parameter table under `key` of `table`, when present.
void read_parameter_key(const Watershed_record& record, const Toml_context& context,
                        std::string_view key, const std::vector<Parameter*>& targets,
                        const Toml_table& table, Error& error) {
    if (const Toml_table* t = find_table(table, key, context, error))
        record.read_parameter(context, targets, *t, error);
}

}  // namespace

void Watershed_record::read_forecast(const Toml_context& context,
                                     std::span<Forecast_correction* const> targets,
                                     const Toml_table& table, Error& error) const {
    if (const Toml_table* t = find_table(table, keywords.river, context, error))
        read_forecast_parameter(context, each(targets, &Forecast_correction::river), *t, error);
    if (error) return;
    if (const Toml_table* t = find_table(table, keywords.groundwater, context, error))
        read_forecast_parameter(context, each(targets, &Forecast_correction::groundwater), *t,
                                error);
}

void Watershed_record::read_forecast_parameter(const Toml_context& context,
                                               std::span<Forecast_parameter* const> targets,
                                               const Toml_table& table, Error& error) const {
    using F = Forecast_parameter;
    for (const auto& entry : table.entries) {
        if (entry.key == keywords.halflife)
            read_member(entry, "real value", targets, &F::halflife, context, error);
        else if (entry.key == keywords.halflife_estimation)
            read_member(entry, "boolean value", targets, &F::halflife_estimation, context, error);
        if (error) return;
    }
}

void Watershed_record::read_river(const Toml_context& context, std::span<River* const> targets,
                                  const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    for (const auto& entry : table.entries) {
        if (entry.key != kw.weight) continue;
        read_member(entry, "real value", targets, &River::weight, context, error);
        if (error) return;
    }
    const Toml_array* obslim = find_array(table, kw.obslim, context, error);
    if (error) return;
    if (obslim != nullptr) {
        for (River* r : targets) {
            read_obslim(context, r->obslim, *obslim, error);
            if (error) return;
        }
    }
    read_parameter_key(*this, context, kw.area, each(targets, &River::area), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.exchange_riverflow,
                       each(targets, &River::exchange_riverflow), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.concentration_time,
                       each(each(targets, &River::concentration_time), &Delay_flow::param), table,
                       error);
    if (error) return;
    read_parameter_key(*this, context, kw.propagation_time,
                       each(each(targets, &River::propagation_time), &Delay_flow::param), table,
                       error);
}

void Watershed_record::read_obslim(const Toml_context& context,
                                   std::optional<std::vector<float>>& obslim,
                                   const Toml_array& array, Error& error) const {
    std::vector<float> values;
    if (!read_elements(array, keywords.obslim, "real value", values, context, error)) return;
    obslim = std::move(values);
    if (obslim->size() != 2)
        set_error(error, mod_toml_tree::render_report("error", "Array ", " size should be 2.",
                                                      array.origin, context));
}

void Watershed_record::read_meteo(const Toml_context& context, std::span<Meteo* const> targets,
                                  const Toml_table& table, Error& error) const {
    const Toml_array* columns = find_array(table, keywords.columns, context, error);
    if (error) return;
    if (columns != nullptr) {
        for (Meteo* m : targets) {
            read_zones(context, m->columns, *columns, error);
            if (error) return;
        }
    }
    const Toml_array* weights = find_array(table, keywords.weights, context, error);
    if (error) return;
    if (weights != nullptr) {
        for (Meteo* m : targets) {
            read_weights(context, m->weights, *weights, error);
            if (error) return;
        }
    }
}

void Watershed_record::read_zones(const Toml_context& context,
                                  std::optional<std::vector<int>>& columns,
                                  const Toml_array& array, Error& error) const {
    std::vector<int> values(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        int origin = 0;
        int status = mod_toml_tree::get_value(array, i, values[i], origin);
        // the column is kept from 0, which the lowest 32-bit integer cannot give
        if (status == toml_stat::success && values[i] == INT_MIN)
            status = toml_stat::conversion_error;
        mod_keywords::error_message(keywords.columns, "integer values", status, origin, context,
                                    error);
        if (error) return;
        values[i] -= 1;
    }
    columns = std::move(values);
}

void Watershed_record::read_weights(const Toml_context& context,
                                    std::optional<std::vector<float>>& weights,
                                    const Toml_array& array, Error& error) const {
    std::vector<float> values;
    if (!read_elements(array, keywords.weights, "real values", values, context, error)) return;
    weights = std::move(values);
}

void Watershed_record::read_thornthwaite(const Toml_context& context,
                                         std::span<Thornthwaite_reservoir* const> targets,
                                         const Toml_table& table, Error& error) const {
    read_parameter_key(*this, context, keywords.capacity,
                       each(targets, &Thornthwaite_reservoir::capacity), table, error);
}

void Watershed_record::read_edijatno(const Toml_context& context,
                                     std::span<Edijatno_reservoir* const> targets,
                                     const Toml_table& table, Error& error) const {
    for (const auto& entry : table.entries) {
        if (entry.key != keywords.pet_decrease) continue;
        read_member(entry, "boolean value", targets, &Edijatno_reservoir::pet_decrease, context,
                    error);
        if (error) return;
    }
    read_parameter_key(*this, context, keywords.capacity,
                       each(targets, &Edijatno_reservoir::capacity), table, error);
}

void Watershed_record::read_transfer(const Toml_context& context,
                                     std::span<Transfer_reservoir* const> targets,
                                     const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.runsee, each(targets, &Transfer_reservoir::runsee),
                       table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.halflife,
                       each(each(targets, &Transfer_reservoir::halflife), &Halflife::param), table,
                       error);
    if (error) return;
    if (const Toml_table* t = find_table(table, kw.overflow, context, error))
        read_overflow(context, each(targets, &Transfer_reservoir::overflow), *t, error);
}

void Watershed_record::read_overflow(const Toml_context& context,
                                     std::span<Overflow* const> targets,
                                     const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.halflife,
                       each(each(targets, &Overflow::halflife), &Halflife::param), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.threshold, each(targets, &Overflow::threshold), table,
                       error);
    if (error) return;
    for (const auto& entry : table.entries) {
        if (entry.key != kw.loss) continue;
        std::string v;
        read_entry(entry, "string value", v, context, error);
        if (error) return;
        assign(targets, &Overflow::loss, cut_text(v, loss_width));
    }
}

void Watershed_record::read_correction(const Toml_context& context,
                                       std::span<Correction* const> targets,
                                       const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.area, each(targets, &Correction::area), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.rainfall, each(targets, &Correction::rainfall), table,
                       error);
    if (error) return;
    read_parameter_key(*this, context, kw.pet, each(targets, &Correction::pet), table, error);
}

void Watershed_record::read_influence(const Toml_context& context,
                                      std::span<Influence* const> targets,
                                      const Toml_table& table, Error& error) const {
    if (const Toml_table* t = find_table(table, keywords.groundwater, context, error))
        read_influence_gw(context, targets, *t, error);
}

void Watershed_record::read_influence_gw(const Toml_context& context,
                                         std::span<Influence* const> targets,
                                         const Toml_table& table, Error& error) const {
    std::vector<Numbered_entry> numbered;
    if (!numbered_entries(table, numbered)) {
        set_error(error, "Error in the numeration of influences");
        return;
    }
    for (std::size_t k = 0; k < numbered.size(); ++k) {
        const Toml_table* t = numbered_table(numbered[k], context, error);
        if (error) return;
        std::vector<Pumping_reservoir*> stores;
        for (Influence* influence : targets)
            if (influence->groundwater && influence->groundwater->size() > k)
                stores.push_back(&(*influence->groundwater)[k]);
        read_pumping_river(context, stores, *t, error);
        if (error) return;
    }
}

void Watershed_record::read_pumping(const Toml_context& context, std::span<Pumping* const> targets,
                                    const Toml_table& table, Error& error) const {
    if (const Toml_table* t = find_table(table, keywords.river, context, error))
        read_pumping_river(context, each(targets, &Pumping::river), *t, error);
    if (error) return;
    if (const Toml_table* t = find_table(table, keywords.groundwater, context, error))
        read_pumping_river(context, each(targets, &Pumping::groundwater), *t, error);
}

void Watershed_record::read_pumping_river(const Toml_context& context,
                                          std::span<Pumping_reservoir* const> targets,
                                          const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.coefficient,
                       each(targets, &Pumping_reservoir::coefficient), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.halflife_rise,
                       each(each(targets, &Pumping_reservoir::halflife_rise), &Halflife::param),
                       table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.halflife_fall,
                       each(each(targets, &Pumping_reservoir::halflife_fall), &Halflife::param),
                       table, error);
}

void Watershed_record::read_groundwater(const Toml_context& context,
                                        std::span<Watershed* const> targets,
                                        const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    const std::vector<Groundwater*> blocks = each(targets, &Watershed::groundwater);
    const std::span<Groundwater* const> gw(blocks);
    using G = Groundwater;
    for (const auto& entry : table.entries) {
        if (entry.key == kw.weight)
            read_member(entry, "real value", gw, &G::weight, context, error);
        else if (entry.key == kw.observed_reservoir)
            read_member(entry, "integer value", gw, &G::observed_reservoir, context, error);
        else if (entry.key == kw.direct_reservoir_pumping)
            read_member(entry, "boolean value", gw, &G::direct_reservoir_pumping, context, error);
        if (error) return;
    }
    const Toml_array* obslim = find_array(table, kw.obslim, context, error);
    if (error) return;
    if (obslim != nullptr) {
        for (Groundwater* g : gw) {
            read_obslim(context, g->obslim, *obslim, error);
            if (error) return;
        }
    }
    if (const Toml_table* t = find_table(table, kw.storage, context, error))
        read_storage(context, each(gw, &Groundwater::storage), *t, error);
    if (error) return;
    read_parameter_key(*this, context, kw.base_level, each(gw, &Groundwater::base_level), table,
                       error);
    if (error) return;

    std::vector<Numbered_entry> numbered;
    if (!numbered_entries(table, numbered)) {
        set_error(error, "Error in the numeration of groundwater reservoirs");
        return;
    }
    const std::size_t n = numbered.size();
    for (Groundwater* g : gw) {
        auto& reservoirs = g->reservoirs;
        if (!reservoirs) reservoirs.emplace();
        // no numbered table: a watershed without a store gets one; a list never shrinks
        const std::size_t wanted = n == 0 ? std::max<std::size_t>(reservoirs->size(), 1) : n;
        if (reservoirs->size() < wanted) reservoirs->resize(wanted);
    }
    for (std::size_t k = 0; k < n; ++k) {
        // the entry whose key reads as k + 1, also when written 01 or +1
        const Toml_table* t = numbered_table(numbered[k], context, error);
        if (error) return;
        std::vector<Groundwater_reservoir*> stores;
        stores.reserve(gw.size());
        for (Groundwater* g : gw) stores.push_back(&g->reservoirs->at(k));
        read_groundwater_reservoir(context, stores, *t, error);
        if (error) return;
    }
}

void Watershed_record::read_storage(const Toml_context& context, std::span<Storage* const> targets,
                                    const Toml_table& table, Error& error) const {
    for (const auto& entry : table.entries) {
        if (entry.key != keywords.regression) continue;
        read_member(entry, "boolean value", targets, &Storage::regression, context, error);
        if (error) return;
    }
    read_parameter_key(*this, context, keywords.coefficient, each(targets, &Storage::coefficient),
                       table, error);
}

void Watershed_record::read_groundwater_reservoir(const Toml_context& context,
                                                  std::span<Groundwater_reservoir* const> targets,
                                                  const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    const std::vector<Gw_halflife*> halflives = each(targets, &Groundwater_reservoir::halflife);
    read_parameter_key(*this, context, kw.halflife_baseflow,
                       each(halflives, &Gw_halflife::halflife_baseflow), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.halflife_drainage,
                       each(halflives, &Gw_halflife::halflife_drainage), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.exchanges,
                       each(targets, &Groundwater_reservoir::exchanges), table, error);
    if (error) return;
    if (const Toml_table* t = find_table(table, kw.overflow, context, error))
        read_overflow(context, each(targets, &Groundwater_reservoir::overflow), *t, error);
}

void Watershed_record::read_snow(const Toml_context& context,
                                 std::span<Snow_reservoir* const> targets, const Toml_table& table,
                                 Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.melting, each(targets, &Snow_reservoir::melting), table,
                       error);
    if (error) return;
    read_parameter_key(*this, context, kw.retention,
                       each(targets, &Snow_reservoir::retention_capacity), table, error);
    if (error) return;
    if (const Toml_table* t = find_table(table, kw.degree_day, context, error))
        read_degree_day(context, each(targets, &Snow_reservoir::degree_day), *t, error);
    if (error) return;
    if (const Toml_table* t = find_table(table, kw.correction, context, error))
        read_snow_correction(context, each(targets, &Snow_reservoir::correction), *t, error);
}

void Watershed_record::read_degree_day(const Toml_context& context,
                                       std::span<Degree_day* const> targets,
                                       const Toml_table& table, Error& error) const {
    read_parameter_key(*this, context, keywords.coefficient,
                       each(targets, &Degree_day::coefficient), table, error);
    if (error) return;
    read_parameter_key(*this, context, keywords.temperature,
                       each(targets, &Degree_day::temperature), table, error);
}

void Watershed_record::read_snow_correction(const Toml_context& context,
                                            std::span<Snow_correction* const> targets,
                                            const Toml_table& table, Error& error) const {
    const auto& kw = keywords;
    read_parameter_key(*this, context, kw.temperature, each(targets, &Snow_correction::temperature),
                       table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.pet, each(targets, &Snow_correction::pet), table, error);
    if (error) return;
    read_parameter_key(*this, context, kw.rainfall, each(targets, &Snow_correction::rainfall),
                       table, error);
}

namespace {

// The field of every watershed, in tree order.
template <class F>
auto gather(std::span<const Watershed> ws, F field) {
    using T = std::decay_t<std::invoke_result_t<F, const Watershed&>>;
    std::vector<T> out;
    out.reserve(ws.size());
    for (const Watershed& w : ws) out.push_back(field(w));
    return out;
}

std::string name_text(const Watershed& w) { return w.name.value_or(std::string()); }

// Numbered sub-tables must run from 1 up for the reader: tables below the last written
// one are added empty, and all are put in numeric order.
void complete_numbering(Toml_table& table) {
    std::vector<std::size_t> places;
    std::vector<std::pair<int, Toml_entry>> numbered;
    int top = 0;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        int number = 0;
        if (!mod_serde_class::read_integer_key(table.entries[i].key, number)) continue;
        top = std::max(top, number);
    }
    for (int k = 1; k <= top; ++k) mod_toml_tree::child_table(table, std::to_string(k));
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        int number = 0;
        if (!mod_serde_class::read_integer_key(table.entries[i].key, number)) continue;
        places.push_back(i);
        numbered.emplace_back(number, std::move(table.entries[i]));
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t j = 0; j < places.size(); ++j)
        table.entries[places[j]] = std::move(numbered[j].second);
}

// The entries under `keys` first, in that order, then the others in their order.
void move_to_front(Toml_table& table, std::initializer_list<std::string_view> keys) {
    const auto is_key = [&](const Toml_entry& e) {
        return std::find(keys.begin(), keys.end(), e.key) != keys.end();
    };
    std::vector<Toml_entry> entries;
    entries.reserve(table.entries.size());
    for (const std::string_view key : keys)
        for (const auto& e : table.entries)
            if (e.key == key) entries.push_back(e);
    for (auto& e : table.entries)
        if (!is_key(e)) entries.push_back(std::move(e));
    table.entries = std::move(entries);
}

Toml_table* find_child(Toml_table& table, std::string_view key) {
    Toml_value* node = table.find(key);
    return node != nullptr ? node->as_table() : nullptr;
}

}  // namespace

void Watershed_record::create_all_watershed(Watershed& abas) const {
    using W = const Watershed&;
    abas = Watershed{};
    const std::span<const Watershed> ws = watersheds_of(tree);
    if (ws.empty()) return;
    using namespace mod_maxcount;
    const auto par = [&](auto field) { return par_maxcount(gather(ws, field)); };
    const auto real = [&](auto field) { return real_maxcount(gather(ws, field)); };
    const auto flag = [&](auto field) { return bool_maxcount(gather(ws, field)); };
    const int n = static_cast<int>(ws.size());

    abas.name = char_maxcount(gather(ws, name_text));
    {
        std::vector<Int_wrap_field> columns;
        for (const Watershed& w : ws) columns.push_back({w.meteo.columns});
        mod_arrays_all::create_arrays_integer(n, columns, abas.meteo.columns);
        std::vector<Real_wrap_field> weights;
        std::vector<Real_wrap_field> river_obslim;
        std::vector<Real_wrap_field> groundwater_obslim;
        for (const Watershed& w : ws) {
            weights.push_back({w.meteo.weights});
            river_obslim.push_back({w.river.obslim});
            groundwater_obslim.push_back({w.groundwater.obslim});
        }
        mod_arrays_all::create_arrays_real(n, weights, abas.meteo.weights);
        mod_arrays_all::create_arrays_real(n, river_obslim, abas.river.obslim);
        mod_arrays_all::create_arrays_real(n, groundwater_obslim, abas.groundwater.obslim);
    }
    abas.is_confluence = flag([](W w) { return w.is_confluence; });
    abas.unit_time_step = flag([](W w) { return w.unit_time_step; });
    abas.forecast.groundwater.halflife = real([](W w) { return w.forecast.groundwater.halflife; });
    abas.forecast.groundwater.halflife_estimation =
        flag([](W w) { return w.forecast.groundwater.halflife_estimation; });
    abas.forecast.river.halflife = real([](W w) { return w.forecast.river.halflife; });
    abas.forecast.river.halflife_estimation =
        flag([](W w) { return w.forecast.river.halflife_estimation; });
    abas.correction.area = par([](W w) { return w.correction.area; });
    abas.correction.rainfall = par([](W w) { return w.correction.rainfall; });
    abas.correction.pet = par([](W w) { return w.correction.pet; });
    abas.river.weight = real([](W w) { return w.river.weight; });
    abas.river.area = par([](W w) { return w.river.area; });
    abas.river.exchange_riverflow = par([](W w) { return w.river.exchange_riverflow; });
    abas.river.concentration_time.param =
        par([](W w) { return w.river.concentration_time.param; });
    abas.river.propagation_time.param = par([](W w) { return w.river.propagation_time.param; });
    abas.thornthwaite.capacity = par([](W w) { return w.thornthwaite.capacity; });
    abas.progressive.capacity = par([](W w) { return w.progressive.capacity; });
    abas.progressive.pet_decrease = flag([](W w) { return w.progressive.pet_decrease; });
    abas.transfer.runsee = par([](W w) { return w.transfer.runsee; });
    abas.transfer.halflife.param = par([](W w) { return w.transfer.halflife.param; });
    abas.transfer.overflow.loss =
        char_maxcount(gather(ws, [](W w) { return w.transfer.overflow.loss; }));
    abas.transfer.overflow.threshold = par([](W w) { return w.transfer.overflow.threshold; });
    abas.transfer.overflow.halflife.param =
        par([](W w) { return w.transfer.overflow.halflife.param; });
    abas.groundwater.observed_reservoir =
        int_maxcount(gather(ws, [](W w) { return w.groundwater.observed_reservoir; }));
    abas.groundwater.direct_reservoir_pumping =
        flag([](W w) { return w.groundwater.direct_reservoir_pumping; });
    abas.groundwater.weight = real([](W w) { return w.groundwater.weight; });
    abas.groundwater.base_level = par([](W w) { return w.groundwater.base_level; });
    abas.groundwater.storage.regression =
        flag([](W w) { return w.groundwater.storage.regression; });
    abas.groundwater.storage.coefficient =
        par([](W w) { return w.groundwater.storage.coefficient; });

    // As many reservoirs as the watershed with the fewest: each of them is held by all.
    std::size_t m = reservoir_count(ws.front());
    for (const Watershed& w : ws) m = std::min(m, reservoir_count(w));
    abas.groundwater.reservoirs.emplace(m);
    for (std::size_t k = 0; k < m; ++k) {
        const auto store = [k](W w) -> const Groundwater_reservoir& {
            return w.groundwater.reservoirs->at(k);
        };
        Groundwater_reservoir& r = abas.groundwater.reservoirs->at(k);
        r.halflife.halflife_baseflow =
            par([&](W w) { return store(w).halflife.halflife_baseflow; });
        r.halflife.halflife_drainage =
            par([&](W w) { return store(w).halflife.halflife_drainage; });
        r.exchanges = par([&](W w) { return store(w).exchanges; });
        r.overflow.loss = char_maxcount(gather(ws, [&](W w) { return store(w).overflow.loss; }));
        r.overflow.threshold = par([&](W w) { return store(w).overflow.threshold; });
        r.overflow.halflife.param = par([&](W w) { return store(w).overflow.halflife.param; });
    }

    abas.snow.correction.temperature = par([](W w) { return w.snow.correction.temperature; });
    abas.snow.correction.pet = par([](W w) { return w.snow.correction.pet; });
    abas.snow.correction.rainfall = par([](W w) { return w.snow.correction.rainfall; });
    abas.snow.degree_day.coefficient = par([](W w) { return w.snow.degree_day.coefficient; });
    abas.snow.degree_day.temperature = par([](W w) { return w.snow.degree_day.temperature; });
    abas.snow.retention_capacity = par([](W w) { return w.snow.retention_capacity; });
    abas.snow.melting = par([](W w) { return w.snow.melting; });

    const auto lag = [&](Pumping_reservoir& out, auto store) {
        out.coefficient = par([&](W w) { return store(w).coefficient; });
        out.halflife_rise.param = par([&](W w) { return store(w).halflife_rise.param; });
        out.halflife_fall.param = par([&](W w) { return store(w).halflife_fall.param; });
    };
    lag(abas.pumping.river, [](W w) -> const Pumping_reservoir& { return w.pumping.river; });
    lag(abas.pumping.groundwater,
        [](W w) -> const Pumping_reservoir& { return w.pumping.groundwater; });

    // As many influence stores as the watershed with the fewest; none when that is 0.
    std::size_t p = influence_count(ws.front());
    for (const Watershed& w : ws) p = std::min(p, influence_count(w));
    if (p == 0) return;
    abas.influence.groundwater.emplace(p);
    for (std::size_t k = 0; k < p; ++k)
        lag(abas.influence.groundwater->at(k),
            [k](W w) -> const Pumping_reservoir& { return w.influence.groundwater->at(k); });
}

void Watershed_record::dump_to_toml(Toml_table& table, Error& /*error*/) const {
    Toml_table& watershed = mod_toml_tree::child_table(table, keywords.watershed);
    watershed.implicit = true;  // only its sections get headers
    Watershed all;
    create_all_watershed(all);
    write_watershed(watershed, all, all, keywords.all, true);
    for (const Watershed& w : watersheds_of(tree))
        write_watershed(watershed, all, w, std::to_string(w.id), false);
}

void Watershed_record::write_watershed(Toml_table& table, const Watershed& all,
                                       const Watershed& watershed, std::string_view key,
                                       bool is_all) const {
    namespace wv = mod_write_value;
    using W = const Watershed&;
    const auto& kw = keywords;
    const std::span<const Watershed> ws = watersheds_of(tree);
    const Watershed& w = watershed;

    // Each value against the same field of every watershed of the tree.
    const auto par = [&](wv::Key_path path, auto field) {
        wv::write_parameter(table, key, path, field(w), gather(ws, field), is_all);
    };
    const auto real = [&](wv::Key_path path, auto field) {
        wv::write_real(table, key, path, field(w), gather(ws, field), is_all);
    };
    const auto flag = [&](wv::Key_path path, auto field) {
        wv::write_logical(table, key, path, field(w), gather(ws, field), is_all);
    };

    wv::write_char(table, key, {kw.name}, name_text(w), gather(ws, name_text), is_all);
    flag({kw.is_confluence}, [](W x) { return x.is_confluence; });
    flag({kw.unit_time_step}, [](W x) { return x.unit_time_step; });
    if (w.meteo.columns) {
        // the file numbers columns from 1
        std::vector<std::int64_t> columns;
        for (const int c : *w.meteo.columns) columns.push_back(std::int64_t{c} + 1);
        wv::write_array_integer(table, key, {kw.meteo, kw.columns}, columns, all.meteo.columns,
                                is_all);
    }
    if (w.meteo.weights)
        wv::write_array_real(table, key, {kw.meteo, kw.weights}, *w.meteo.weights,
                             all.meteo.weights, is_all);
    real({kw.forecast, kw.river, kw.halflife}, [](W x) { return x.forecast.river.halflife; });
    flag({kw.forecast, kw.river, kw.halflife_estimation},
         [](W x) { return x.forecast.river.halflife_estimation; });
    real({kw.forecast, kw.groundwater, kw.halflife},
         [](W x) { return x.forecast.groundwater.halflife; });
    flag({kw.forecast, kw.groundwater, kw.halflife_estimation},
         [](W x) { return x.forecast.groundwater.halflife_estimation; });
    par({kw.correction, kw.area}, [](W x) { return x.correction.area; });
    par({kw.correction, kw.rainfall}, [](W x) { return x.correction.rainfall; });
    par({kw.correction, kw.pet}, [](W x) { return x.correction.pet; });
    real({kw.river, kw.weight}, [](W x) { return x.river.weight; });
    if (w.river.obslim)
        wv::write_array_real(table, key, {kw.river, kw.obslim}, *w.river.obslim, all.river.obslim,
                             is_all);
    par({kw.river, kw.area}, [](W x) { return x.river.area; });
    par({kw.river, kw.exchange_riverflow}, [](W x) { return x.river.exchange_riverflow; });
    par({kw.river, kw.concentration_time}, [](W x) { return x.river.concentration_time.param; });
    par({kw.river, kw.propagation_time}, [](W x) { return x.river.propagation_time.param; });
    par({kw.thornthwaite, kw.capacity}, [](W x) { return x.thornthwaite.capacity; });
    flag({kw.progressive, kw.pet_decrease}, [](W x) { return x.progressive.pet_decrease; });
    par({kw.progressive, kw.capacity}, [](W x) { return x.progressive.capacity; });
    par({kw.transfer, kw.runsee}, [](W x) { return x.transfer.runsee; });
    par({kw.transfer, kw.halflife}, [](W x) { return x.transfer.halflife.param; });
    wv::write_char(table, key, {kw.transfer, kw.overflow, kw.loss}, w.transfer.overflow.loss,
                   gather(ws, [](W x) { return x.transfer.overflow.loss; }), is_all);
    par({kw.transfer, kw.overflow, kw.threshold},
        [](W x) { return x.transfer.overflow.threshold; });
    par({kw.transfer, kw.overflow, kw.halflife},
        [](W x) { return x.transfer.overflow.halflife.param; });
    real({kw.groundwater, kw.weight}, [](W x) { return x.groundwater.weight; });
    if (w.groundwater.obslim)
        wv::write_array_real(table, key, {kw.groundwater, kw.obslim}, *w.groundwater.obslim,
                             all.groundwater.obslim, is_all);
    par({kw.groundwater, kw.base_level}, [](W x) { return x.groundwater.base_level; });
    wv::write_integer(table, key, {kw.groundwater, kw.observed_reservoir},
                      w.groundwater.observed_reservoir,
                      gather(ws, [](W x) { return x.groundwater.observed_reservoir; }), is_all);
    flag({kw.groundwater, kw.direct_reservoir_pumping},
         [](W x) { return x.groundwater.direct_reservoir_pumping; });
    flag({kw.groundwater, kw.storage, kw.regression},
         [](W x) { return x.groundwater.storage.regression; });
    par({kw.groundwater, kw.storage, kw.coefficient},
        [](W x) { return x.groundwater.storage.coefficient; });

    // Reservoir k compared with reservoir k of every watershed; one that a watershed lacks
    // differs, so every reservoir above the all watershed's count is written in each
    // section that holds it and the reader grows the list back to its length.
    const std::size_t n = reservoir_count(w);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string number = std::to_string(k + 1);
        const Groundwater_reservoir& r = w.groundwater.reservoirs->at(k);
        const auto store_par = [&](wv::Key_path path, const Parameter& value, auto field) {
            // a watershed without reservoir k differs from every value
            const auto values = gather(ws, [&](W x) {
                return reservoir_count(x) > k
                           ? std::optional(field(x.groundwater.reservoirs->at(k)))
                           : std::nullopt;
            });
            wv::write_parameter(table, key, path, value, values, is_all);
        };
        store_par({kw.groundwater, number, kw.halflife_baseflow}, r.halflife.halflife_baseflow,
                  [](const Groundwater_reservoir& s) { return s.halflife.halflife_baseflow; });
        store_par({kw.groundwater, number, kw.halflife_drainage}, r.halflife.halflife_drainage,
                  [](const Groundwater_reservoir& s) { return s.halflife.halflife_drainage; });
        store_par({kw.groundwater, number, kw.exchanges}, r.exchanges,
                  [](const Groundwater_reservoir& s) { return s.exchanges; });
        // the loss of a groundwater reservoir is read back, so it is written too
        const auto losses = gather(ws, [&](W x) {
            return reservoir_count(x) > k
                       ? std::optional(x.groundwater.reservoirs->at(k).overflow.loss)
                       : std::nullopt;
        });
        wv::write_char(table, key, {kw.groundwater, number, kw.overflow, kw.loss}, r.overflow.loss,
                       losses, is_all);
        store_par({kw.groundwater, number, kw.overflow, kw.threshold}, r.overflow.threshold,
                  [](const Groundwater_reservoir& s) { return s.overflow.threshold; });
        store_par({kw.groundwater, number, kw.overflow, kw.halflife}, r.overflow.halflife.param,
                  [](const Groundwater_reservoir& s) { return s.overflow.halflife.param; });
    }

    par({kw.snow, kw.correction, kw.temperature},
        [](W x) { return x.snow.correction.temperature; });
    par({kw.snow, kw.correction, kw.pet}, [](W x) { return x.snow.correction.pet; });
    par({kw.snow, kw.correction, kw.rainfall}, [](W x) { return x.snow.correction.rainfall; });
    par({kw.snow, kw.degree_day, kw.coefficient},
        [](W x) { return x.snow.degree_day.coefficient; });
    par({kw.snow, kw.degree_day, kw.temperature},
        [](W x) { return x.snow.degree_day.temperature; });
    par({kw.snow, kw.retention}, [](W x) { return x.snow.retention_capacity; });
    par({kw.snow, kw.melting}, [](W x) { return x.snow.melting; });
    par({kw.pumping, kw.river, kw.coefficient}, [](W x) { return x.pumping.river.coefficient; });
    par({kw.pumping, kw.river, kw.halflife_rise},
        [](W x) { return x.pumping.river.halflife_rise.param; });
    par({kw.pumping, kw.river, kw.halflife_fall},
        [](W x) { return x.pumping.river.halflife_fall.param; });
    par({kw.pumping, kw.groundwater, kw.coefficient},
        [](W x) { return x.pumping.groundwater.coefficient; });
    par({kw.pumping, kw.groundwater, kw.halflife_rise},
        [](W x) { return x.pumping.groundwater.halflife_rise.param; });
    par({kw.pumping, kw.groundwater, kw.halflife_fall},
        [](W x) { return x.pumping.groundwater.halflife_fall.param; });

    const std::size_t m = influence_count(w);
    for (std::size_t k = 0; k < m; ++k) {
        const std::string number = std::to_string(k + 1);
        const Pumping_reservoir& s = w.influence.groundwater->at(k);
        const auto store_par = [&](wv::Key_path path, const Parameter& value, auto field) {
            const auto values = gather(ws, [&](W x) {
                return influence_count(x) > k ? std::optional(field(x.influence.groundwater->at(k)))
                                              : std::nullopt;
            });
            wv::write_parameter(table, key, path, value, values, is_all);
        };
        store_par({kw.influence, kw.groundwater, number, kw.coefficient}, s.coefficient,
                  [](const Pumping_reservoir& x) { return x.coefficient; });
        store_par({kw.influence, kw.groundwater, number, kw.halflife_rise}, s.halflife_rise.param,
                  [](const Pumping_reservoir& x) { return x.halflife_rise.param; });
        store_par({kw.influence, kw.groundwater, number, kw.halflife_fall}, s.halflife_fall.param,
                  [](const Pumping_reservoir& x) { return x.halflife_fall.param; });
    }

    Toml_table* section = find_child(table, key);
    if (section == nullptr) return;
    if (Toml_table* gw = find_child(*section, kw.groundwater)) complete_numbering(*gw);
    if (Toml_table* influence = find_child(*section, kw.influence))
        if (Toml_table* gw = find_child(*influence, kw.groundwater)) complete_numbering(*gw);
    if (is_all) return;
    // The reader assigns these three in every section it reads, their defaults when
    // absent: a section written for any reason carries them, first.
    mod_toml_tree::set_value(*section, kw.name, mod_text::trim_right(name_text(w)));
    mod_toml_tree::set_value(*section, kw.is_confluence, w.is_confluence);
    mod_toml_tree::set_value(*section, kw.unit_time_step, w.unit_time_step);
    move_to_front(*section, {kw.name, kw.is_confluence, kw.unit_time_step});
}
