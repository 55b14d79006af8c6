#include "records/serde_class.hpp"

#include <cstdint>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include "utils/result_file.hpp"
#include "utils/text.hpp"

namespace {

// Name of a stream in the diagnostics of a document parsed from it.
constexpr std::string_view stream_name = "<stream>";

}  // namespace

namespace mod_serde_class {

bool read_integer_key(std::string_view key, int& value) {
    std::size_t i = key.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    bool negative = false;
    if (key[i] == '+' || key[i] == '-') negative = key[i++] == '-';
    const std::size_t first_digit = i;
    std::int64_t magnitude = 0;
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (key[i] - '0');
        if (magnitude > std::int64_t{2147483648}) return false;
    }
    if (i == first_digit) return false;
    if (i < key.size() && key[i] != ' ' && key[i] != ',' && key[i] != '/') return false;
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::int64_t{2147483647}) return false;
    value = static_cast<int>(result);
    return true;
}

}  // namespace mod_serde_class

namespace {

// Matches the keys of `table` and of the tables below it.
void browse(const Keywords& keywords, const Toml_table& table, Error& error) {
    for (const auto& entry : table.entries) {
        if (const Toml_table* child = entry.value.as_table()) {
            browse(keywords, *child, error);
            if (error) return;
        }
        // list entries keep Keywords::key_width characters, compared without trailing blanks
        const std::string_view key =
            mod_text::trim_right(std::string_view(entry.key).substr(0, Keywords::key_width));
        bool known = false;
        for (int i = 0; i < keywords.n_keys && static_cast<std::size_t>(i) < keywords.keys.size(); ++i)
            if (keywords.keys[static_cast<std::size_t>(i)] == key) {
                known = true;
                break;
            }
        if (known) continue;
        int number = 0;
        if (mod_text::trim_right(entry.key) == "minimum_riverflow") {
            std::cout << " Warning: '" << mod_text::trim_right(entry.key)
                      << "' is depecrated keyword. Use '" << keywords.exchange_riverflow
                      << "' instead.\n";
        } else if (!mod_serde_class::read_integer_key(entry.key, number)) {
            set_error(error, "Unknown key " + entry.key);
            return;
        }
    }
}

}  // namespace

void Serde_record::browse_table(const Toml_table& table, Error& error) const {
    error.reset();
    browse(keywords, table, error);
}

void Serde_record::dump_to_file(std::string_view filename, Error& error) const {
    error.reset();
    std::ostringstream text;
    dump_to_unit(text, error);
    if (error) return;
    mod_result_file::write_whole(filename, text.view(), error);
}

void Serde_record::dump_to_unit(std::ostream& unit, Error& error) const {
    Toml_table table;
    error.reset();
    dump_to_toml(table, error);
    if (error) return;
    mod_toml_tree::emit(table, unit, error);
}

void Serde_record::load_from_file(std::string_view filename, Toml_context& context,
                                  Error& error) {
    error.reset();
    Toml_table root;
    mod_toml_tree::parse_file(filename, root, context, error);
    if (error) return;
    load_from_toml(root, context, error);
}

void Serde_record::load_from_unit(std::istream& unit, Toml_context& context, Error& error) {
    error.reset();
    Toml_table root;
    mod_toml_tree::parse_stream(unit, stream_name, root, context, error);
    if (error) return;
    load_from_toml(root, context, error);
}

void Serde_record::check_table(std::string_view filename, Error& error) const {
    error.reset();
    Toml_table root;
    Toml_context context;
    mod_toml_tree::parse_file(filename, root, context, error);
    if (error) return;
    browse_table(root, error);
}
