#include "records/key_reading.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "records/keywords.hpp"
#include "utils/text.hpp"

namespace mod_key_reading {

namespace {

// The name of the top level among the places.
constexpr std::string_view top_level = "the top level";

// The deprecated key that the key check announces and no reader reads.
constexpr std::string_view deprecated = "minimum_riverflow";

std::string joined(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// A path of the file that reaches a place: its labels become the first number.
std::string concrete(std::string_view label) {
    return label.starts_with('<') && label.ends_with('>') ? "1" : std::string(label);
}

void collect(const Toml_table& table, const Key_reading& reading, std::string& path,
             std::vector<Unread>& out) {
    for (const Toml_entry& entry : table.entries) {
        const Toml_value& value = entry.value;
        if (value.origin == 0 || mod_text::trim_right(entry.key) == deprecated) continue;
        const std::size_t size = path.size();
        if (!path.empty()) path += '.';
        path += mod_toml_tree::format_key(entry.key);
        if (!reading.taken(value.origin))
            out.push_back({path, entry.key});
        else if (const Toml_table* child = value.as_table())
            collect(*child, reading, path, out);
        path.resize(size);
    }
}

}  // namespace

Key_reading::Key_reading(std::size_t n_positions) : taken_(n_positions + 1, false) {}

Key_reading::Key_reading(Survey_tag) : surveying_(true) {
    places_.push_back({std::string(), std::string(), {}, {}});
    make_table(0, std::string(), tables_.emplace_back());
}

Key_reading Key_reading::survey() { return Key_reading(Survey_tag{}); }

Toml_table& Key_reading::root() { return *tables_.front().value.as_table(); }

void Key_reading::take(int origin) {
    if (origin > 0 && static_cast<std::size_t>(origin) < taken_.size())
        taken_[static_cast<std::size_t>(origin)] = true;
}

void Key_reading::take_all(const Toml_value& value) {
    take(value.origin);
    if (const Toml_table* table = value.as_table())
        for (const Toml_entry& entry : table->entries) take_all(entry.value);
    else if (const Toml_array* array = value.as_array())
        for (const Toml_value& item : array->items) take_all(item);
}

bool Key_reading::taken(int origin) const {
    return origin > 0 && static_cast<std::size_t>(origin) < taken_.size() &&
           taken_[static_cast<std::size_t>(origin)];
}

const Key_reading::Table_at& Key_reading::at(const Toml_table& table) const {
    // every table a reader is handed in a survey comes from the survey
    const auto found = at_.find(&table);
    return found != at_.end() ? found->second : at_.at(tables_.front().value.as_table());
}

std::size_t Key_reading::add_place(std::size_t parent, std::string name, const std::string& path) {
    for (std::size_t i = 0; i < places_.size(); ++i)
        if (places_[i].name == name) return i;
    places_.push_back({std::move(name), path, {}, {}});
    const std::size_t made = places_.size() - 1;
    places_[parent].below.push_back(made);
    return made;
}

Toml_table& Key_reading::make_table(std::size_t place, std::string path, Toml_entry& holder) {
    holder.value.data = Toml_table{};
    Toml_table& table = *holder.value.as_table();
    at_.emplace(&table, Table_at{place, std::move(path)});
    return table;
}

void Key_reading::note(const Toml_table& table, std::string_view word) {
    std::vector<std::string>& words = places_[at(table).place].words;
    if (std::find(words.begin(), words.end(), word) == words.end()) words.emplace_back(word);
}

Toml_table& Key_reading::child(const Toml_table& table, std::string_view word,
                               std::string_view description) {
    note(table, word);
    const Table_at& parent = at(table);
    std::string path = joined(parent.path, concrete(word));
    std::string name =
        description.empty() ? joined(places_[parent.place].name, word) : std::string(description);
    const std::size_t place = add_place(parent.place, std::move(name), path);
    return make_table(place, std::move(path), tables_.emplace_back());
}

const Toml_table& Key_reading::described(const Toml_table& table, std::string_view description) {
    const Table_at& same = at(table);
    std::string path = same.path;
    const std::size_t place = add_place(same.place, std::string(description), path);
    return make_table(place, std::move(path), tables_.emplace_back());
}

const Toml_entry& Key_reading::numbered(const Toml_table& table, std::string_view label) {
    const Table_at& parent = at(table);
    std::string path = joined(parent.path, concrete(label));
    const std::size_t place = add_place(parent.place, joined(places_[parent.place].name, label), path);
    Toml_entry& entry = tables_.emplace_back();
    entry.key = std::string(label);
    make_table(place, std::move(path), entry);
    return entry;
}

template <class Visit>
void Key_reading::each_place(std::size_t at, std::vector<bool>& seen, Visit visit) const {
    if (seen[at]) return;
    seen[at] = true;
    visit(places_[at]);
    for (const std::size_t below : places_[at].below) each_place(below, seen, visit);
}

std::vector<std::string> Key_reading::places_of(std::string_view word) const {
    std::vector<std::string> places;
    std::vector<bool> seen(places_.size(), false);
    each_place(0, seen, [&](const Place& place) {
        if (std::find(place.words.begin(), place.words.end(), word) != place.words.end())
            places.push_back(place.name.empty() ? std::string(top_level) : place.name);
    });
    return places;
}

std::vector<Key_reading::Table_place> Key_reading::table_places() const {
    std::vector<Table_place> out;
    std::vector<bool> seen(places_.size(), false);
    each_place(0, seen, [&](const Place& place) {
        out.push_back({place.name.empty() ? std::string(top_level) : place.name, place.path});
    });
    return out;
}

bool surveying(const Key_reading* reading) { return reading != nullptr && reading->surveying(); }

void looked_up(Key_reading* reading, const Toml_table& table, std::string_view word) {
    if (reading == nullptr) return;
    if (reading->surveying()) {
        reading->note(table, word);
    } else if (const Toml_value* value = table.find(word)) {
        reading->take(value->origin);
    }
}

namespace {

template <class Table>
Table* find_child_table(Key_reading* reading, Table& table, std::string_view key, const Toml_context& context,
                        Error& error, std::string_view description) {
    if (surveying(reading)) return &reading->child(table, key, description);
    Table* child = nullptr;
    int origin = 0;
    const int status = mod_toml_tree::get_table(table, key, child, origin);
    if (status == toml_stat::missing) return nullptr;
    mod_keywords::error_message(key, "table", status, origin, context, error);
    if (child != nullptr) looked_up(reading, table, key);
    return child;
}

}  // namespace

Toml_table* find_table(Key_reading* reading, Toml_table& table, std::string_view key,
                       const Toml_context& context, Error& error, std::string_view description) {
    return find_child_table(reading, table, key, context, error, description);
}

const Toml_table* find_table(Key_reading* reading, const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error, std::string_view description) {
    return find_child_table(reading, table, key, context, error, description);
}

const Toml_array* find_array(Key_reading* reading, const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error) {
    looked_up(reading, table, key);
    const Toml_array* child = nullptr;
    int origin = 0;
    const int status = mod_toml_tree::get_array(table, key, child, origin);
    if (status == toml_stat::missing) return nullptr;
    mod_keywords::error_message(key, "array", status, origin, context, error);
    return child;
}

std::vector<Unread> unread_entries(const Toml_table& root, const Key_reading& reading) {
    std::vector<Unread> out;
    std::string path;
    collect(root, reading, path, out);
    return out;
}

void warn_unread(const std::vector<Unread>& entries, const Key_reading& survey) {
    for (const Unread& entry : entries) {
        // as the key check compares keys: cut to the key width, trailing blanks ignored
        const std::string_view word = mod_text::trim_right(
            std::string_view(entry.key).substr(0, Keywords::key_width));
        const std::vector<std::string> places = survey.places_of(word);
        // The path's keys come quoted, their control characters escaped (format_key).
        std::cout << " Warning: key " << entry.path << " is not read here";
        for (std::size_t i = 0; i < places.size(); ++i)
            std::cout << (i == 0 ? "; it belongs in " : i + 1 < places.size() ? ", " : " or ")
                      << places[i];
        std::cout << ".\n";
    }
}

}  // namespace mod_key_reading
