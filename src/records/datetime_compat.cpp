/*
 * Converts between the tree's TOML date-time values and the calendar Datetime, and reads or writes
 * such dates under a table key, at an array index or in a single pair. The child and element
 * accessors first find or create the Toml_value, then hand it to get_value_date or set_value_date,
 * the only functions that touch the date itself. Each reports the value's origin through `origin`
 * and returns a toml_stat code.
 */
#include "records/datetime_compat.hpp"

#include <algorithm>

namespace datetime_compat {

Datetime convert_from_datetime(const Toml_datetime& value) {
    Datetime out;
    if (value.date) {
        out.year = value.date->year;
        out.month = value.date->month;
        out.day = value.date->day;
    }
    if (value.time) {
        out.hour = value.time->hour;
        out.minute = value.time->minute;
        out.second = value.time->second;
        // Integer division truncates, so 999999999 ns gives 999 ms and 1500000 ns gives 1 ms.
        out.millisecond = value.time->nanosecond / 1000000;
    }
    return out;
}

Toml_datetime convert_to_datetime(const Datetime& date) {
    // a fraction of a second cannot hold more than 999 ms
    const int millisecond = std::clamp(date.millisecond, 0, 999);
    // The fraction goes in as milliseconds times 10^6, so 42 ms becomes 42000000 ns; leaving the
    // third member empty makes the value a local date-time.
    return Toml_datetime{Toml_date{date.year, date.month, date.day},
                         Toml_time{date.hour, date.minute, date.second, millisecond * 1000000, 3},
                         std::nullopt};
}

int get_value_date(const Toml_value& pair, Datetime& value, int& origin) {
    // Both outputs are set before any return, so missing or mismatched data leaves the default
    // calendar value.
    value = Datetime{};
    origin = pair.origin;
    if (pair.kind() == Toml_kind::none) return toml_stat::missing;
    const auto* date = std::get_if<Toml_datetime>(&pair.data);
    if (date == nullptr) return toml_stat::type_mismatch;
    value = convert_from_datetime(*date);
    return toml_stat::success;
}

int set_value_date(Toml_value& pair, const Datetime& value, int* origin) {
    pair.data = convert_to_datetime(value);
    pair.single = false;
    if (origin != nullptr) *origin = pair.origin;
    return toml_stat::success;
}

int get_child_value_date(Toml_table& table, std::string_view key, Datetime& value,
                         const std::optional<Datetime>& fallback, int& origin) {
    value = Datetime{};
    Toml_value* pair = table.find(key);
    if (pair == nullptr) {
        // The table's origin stands until a pair is found or made; with a fallback, the freshly
        // inserted key has no value yet, so the branch below writes the fallback and the common
        // read returns it.
        origin = table.origin;
        if (!fallback) return toml_stat::success;
        pair = &table.insert(key);
    }
    origin = pair->origin;
    if (pair->is_table() || pair->is_array()) return toml_stat::type_mismatch;
    // A key present without a value also takes the fallback; a value already there is read as it
    // stands and never replaced.
    if (pair->kind() == Toml_kind::none) {
        if (!fallback) return toml_stat::missing;
        set_value_date(*pair, *fallback);
    }
    return get_value_date(*pair, value, origin);
}

int set_child_value_date(Toml_table& table, std::string_view key, const Datetime& value,
                         int* origin) {
    Toml_value& pair = table.insert(key);
    if (origin != nullptr) *origin = pair.origin;
    if (pair.is_table() || pair.is_array()) return toml_stat::type_mismatch;
    return set_value_date(pair, value, origin);
}

int get_elem_value_date(const Toml_array& array, std::size_t index, Datetime& value,
                        int& origin) {
    value = Datetime{};
    if (index >= array.items.size()) {
        origin = array.origin;
        return toml_stat::missing;
    }
    const Toml_value& element = array.items[index];
    // A nested table or array here gives missing, not the type_mismatch of the child read.
    if (element.is_table() || element.is_array()) {
        origin = element.origin;
        return toml_stat::missing;
    }
    return get_value_date(element, value, origin);
}

int set_elem_value_date(Toml_array& array, std::size_t index, const Datetime& value,
                        int* origin) {
    if (index > array.items.size()) {
        if (origin != nullptr) *origin = array.origin;
        return toml_stat::missing;
    }
    // On a 2-element array, index 2 appends an empty element that set_value_date then fills, while
    // index 3 was refused above.
    if (index == array.items.size()) array.items.emplace_back();
    Toml_value& element = array.items[index];
    if (origin != nullptr) *origin = element.origin;
    if (element.is_table() || element.is_array()) return toml_stat::type_mismatch;
    return set_value_date(element, value, origin);
}

}  // namespace datetime_compat
