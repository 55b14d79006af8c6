// What the readers of the model file read, and where. While a file loads, its readers
// mark the entries they take; run over an empty file as a survey, they make each table
// they ask for and note the words they look up in it. After a load, every entry of the
// file that no reader took is warned about, naming the places where its word is read: the
// readers are the only list of what the model file holds where.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/toml_tree.hpp"

namespace mod_key_reading {

class Key_reading {
public:
    // The reading of a load: marks what the readers take of a file parsed into
    // `n_positions` positions (Toml_context::positions).
    explicit Key_reading(std::size_t n_positions);

    // A survey: the readers read `root()`, an empty document whose tables the survey
    // makes as they are asked for.
    static Key_reading survey();

    Key_reading(const Key_reading&) = delete;
    Key_reading& operator=(const Key_reading&) = delete;
    Key_reading(Key_reading&&) = default;
    Key_reading& operator=(Key_reading&&) = default;

    bool surveying() const { return surveying_; }

    // Load: the value at `origin` is taken. Origin 0 (a value the readers made, not the
    // file) is ignored.
    void take(int origin);
    // Load: `value` and everything inside it are taken.
    void take_all(const Toml_value& value);
    bool taken(int origin) const;

    // Survey: the document the readers read.
    Toml_table& root();
    // Survey: `word` is looked up in `table`, a table of the survey.
    void note(const Toml_table& table, std::string_view word);
    // Survey: the table read under `word` in `table`, made empty. Its place is the key
    // path of `table` followed by `word`, or `description` when given: a table read at
    // many places (a parameter table) is named once, by what it is.
    Toml_table& child(const Toml_table& table, std::string_view word,
                      std::string_view description = {});
    // Survey: the same table seen as `description`, a kind of the table's place where
    // more words are read ("a parameter table with bounds" of "a parameter table").
    const Toml_table& described(const Toml_table& table, std::string_view description);
    // Survey: one numbered entry of `table`, holding an empty table, standing for all of
    // them; `label` ("<id>", "<k>") takes the number's place in key paths.
    const Toml_entry& numbered(const Toml_table& table, std::string_view label);

    // Survey: the places where `word` is read, in reading order with a table's own place
    // before those below it: key paths ("forecast.scope"; "the top level" for the top
    // level) with numbers as their labels, or a description.
    std::vector<std::string> places_of(std::string_view word) const;

    // Survey: every place with a table, as above, and a key path of the file that reaches
    // it (numbers as 1; for a description, the first table met there), in reading order.
    struct Table_place {
        std::string place;
        std::string path;
    };
    std::vector<Table_place> table_places() const;

private:
    struct Place {
        std::string name;                // key path or description
        std::string path;                // a key path reaching it
        std::vector<std::string> words;  // read here, in reading order
        std::vector<std::size_t> below;  // places of the tables read here, in reading order
    };

    struct Survey_tag {};
    explicit Key_reading(Survey_tag);
    // A table of the survey: its place and the key path that reaches it.
    struct Table_at {
        std::size_t place = 0;
        std::string path;
    };
    const Table_at& at(const Toml_table& table) const;
    std::size_t add_place(std::size_t parent, std::string name, const std::string& path);
    Toml_table& make_table(std::size_t place, std::string path, Toml_entry& holder);
    template <class Visit>
    void each_place(std::size_t at, std::vector<bool>& seen, Visit visit) const;

    bool surveying_ = false;
    std::vector<bool> taken_;  // by origin

    std::vector<Place> places_;      // [0] is the top level
    std::deque<Toml_entry> tables_;  // made by the survey, the root first; addresses stay
    std::unordered_map<const Toml_table*, Table_at> at_;  // of every survey table
};

// For the readers, whose reading may be absent: whether it is a survey, and the account
// of a lookup of `word` in `table` (in a survey the word is noted there; in a load the
// entry, when present, is taken).
bool surveying(const Key_reading* reading);
void looked_up(Key_reading* reading, const Toml_table& table, std::string_view word);

// The readers' lookups of a table or an array under `key`, accounted for in `reading`:
// null when absent, and when the key holds something else, which fails with the "table"
// or "array" diagnostic. A survey always gets a table, placed by `description` when given
// (see Key_reading::child).
Toml_table* find_table(Key_reading* reading, Toml_table& table, std::string_view key,
                       const Toml_context& context, Error& error, std::string_view description = {});
const Toml_table* find_table(Key_reading* reading, const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error, std::string_view description = {});
const Toml_array* find_array(Key_reading* reading, const Toml_table& table, std::string_view key,
                             const Toml_context& context, Error& error);

// An entry of a loaded file that no reader took: its key path as the file writes it
// ("watershed.1.river.area.lower") and its key.
struct Unread {
    std::string path;
    std::string key;
};

// The entries of `root` that `reading` does not mark as taken, in file order. Nothing
// inside such an entry is visited, nor values inside arrays; the deprecated
// "minimum_riverflow", which the key check announces, and entries the readers added
// (origin 0) are left out.
std::vector<Unread> unread_entries(const Toml_table& root, const Key_reading& reading);

// One line per entry: " Warning: key <path> is not read here; it belongs in <places>."
// with the places where the `survey` finds its word read; without places for a number,
// or a word read nowhere. Keys are compared as the key check compares them.
void warn_unread(const std::vector<Unread>& entries, const Key_reading& survey);

}  // namespace mod_key_reading
