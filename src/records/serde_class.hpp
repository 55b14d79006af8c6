// Base of the two records of a model file, the top-level part and the [watershed] part:
// parses a model file for the record's reader, serialises the tree its writer fills,
// and checks every key of a file against the key table before anything is read.
#pragma once

#include <iosfwd>
#include <string_view>

#include "records/key_reading.hpp"
#include "records/keywords.hpp"
#include "records/toml_tree.hpp"
#include "utils/toml_error.hpp"

class Serde_record {
public:
    Keywords keywords;  // filled by the record's user before any operation
    // When set, the readers mark there what they take of the file, or note there where
    // they look for each word (a survey). Not owned.
    mod_key_reading::Key_reading* reading = nullptr;

    virtual ~Serde_record() = default;

    // Matches every key of `table`, a document's root, and of the tables below it against
    // the key table, in the order of the file; values inside arrays are not visited. A key
    // passes when it is in the table, is "minimum_riverflow" (a warning line on standard
    // output) or reads as an integer; the first other key fails with "Unknown key <key>".
    // Where a key stands is left to the readers (mod_key_reading).
    void browse_table(const Toml_table& table, Error& error) const;

    // Writes the record into `filename`, created or replaced whole; a failure leaves any
    // earlier file as it was.
    void dump_to_file(std::string_view filename, Error& error) const;

    // Writes the record as a TOML document onto the open stream; nothing is written when
    // the record's writer fails.
    void dump_to_unit(std::ostream& unit, Error& error) const;

    // The record's reader, on the parsed root table; the context goes to its diagnostics.
    virtual void load_from_toml(Toml_table& table, const Toml_context& context,
                                Error& error) = 0;

    // Parses the file (the stream from its position) and reads the record from it; on a
    // parse failure the record is left as it was. `context` stays with the caller.
    void load_from_file(std::string_view filename, Toml_context& context, Error& error);
    void load_from_unit(std::istream& unit, Toml_context& context, Error& error);

    // The record's writer, into an empty root table.
    virtual void dump_to_toml(Toml_table& table, Error& error) const = 0;

    // Parses the file and runs browse_table over the whole document.
    void check_table(std::string_view filename, Error& error) const;

protected:
    // Records are values; only the extensions copy, so that no copy slices.
    Serde_record() = default;
    Serde_record(const Serde_record&) = default;
    Serde_record(Serde_record&&) = default;
    Serde_record& operator=(const Serde_record&) = default;
    Serde_record& operator=(Serde_record&&) = default;
};

namespace mod_serde_class {

// The free-format integer reading of a key, by which numbered tables are recognised:
// optional leading blanks, an optional sign and decimal digits whose value fits 32 bits,
// followed by nothing or by a blank, comma or slash (what follows is ignored).
bool read_integer_key(std::string_view key, int& value);

}  // namespace mod_serde_class
