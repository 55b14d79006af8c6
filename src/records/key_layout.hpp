// Where the readers of the model file read each key: the tables of the file as they see
// them, each with the keys read there. The whole-file check warns about a key of the key
// table that stands where no reader reads it, and names the places where one does.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/keywords.hpp"

namespace mod_key_layout {

// A table of the model file as its readers see it.
struct Table {
    struct Key {
        std::string word;
        Table* table = nullptr;  // the table read under the key; null for a value
    };
    std::vector<Key> keys;        // in reading order
    const Table* base = nullptr;  // a table whose keys are read here too
    std::optional<Key> numbered;  // the keys read as numbers; `word` names them in places
    std::string also_numbered;    // a word read as they are ("all" of the watershed sections)
    std::string description;      // names a table met at many places, instead of its paths
};

// What a table does with one of the keys of a file.
struct Reading {
    bool read = false;
    const Table* table = nullptr;  // the table that the readers read under the key, if any
};

class Layout {
public:
    explicit Layout(const Keywords& keywords);
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    const Table& root() const { return tables_.front(); }

    // Whether the readers read `key`, as the file writes it, in `table`: a word of the
    // table matches exactly, a number by the integer reading of numbered tables.
    static Reading find(const Table& table, std::string_view key);

    // The places where `word` is read, in reading order: the key paths of its tables from
    // the top level ("forecast.scope", "the top level" for the top level itself), with
    // numbered tables as "<id>" or "<k>", and a table met at many places by its description.
    std::vector<std::string> places_of(std::string_view word) const;

private:
    std::deque<Table> tables_;  // the root first; tables refer to one another

    Table& add();
    Table& table(Table& at, std::string_view word);
};

}  // namespace mod_key_layout
