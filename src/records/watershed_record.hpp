// The [watershed] part of the model file: a section "all" applied to every watershed,
// then one section per watershed id, read into the watersheds of a tree and written
// back from them, each value once under "all" when every watershed shares it and in
// every watershed's section otherwise.
#pragma once

#include <span>
#include <string_view>

#include "parameters/tree.hpp"
#include "parameters/watershed.hpp"
#include "records/serde_class.hpp"
#include "records/toml_tree.hpp"
#include "utils/toml_error.hpp"

// Every reader takes the parse context (for its diagnostics), its targets (the matching
// component of each watershed of the section, in tree order; each value is read once and
// assigned to all of them), the table to read, and the error record. A reader returns at
// the first failure. Parameters are read and written at the key paths of the table of
// mod_watershed_parameters; the readers below take the other values.
class Watershed_record : public Serde_record {
public:
    Tree tree;  // built by the caller; reading fills its watersheds, never reshapes it

    // Reads the "watershed" table of the document (absent: as an empty one). Afterwards
    // every watershed holds at least one groundwater reservoir and observes one it has.
    void load_from_toml(Toml_table& table, const Toml_context& context, Error& error) override;

    // Fills the "watershed" table of `table` with every watershed of the tree. Cannot fail.
    void dump_to_toml(Toml_table& table, Error& error) const override;

    // The all watershed: field by field the value most watersheds share (arrays only when
    // all share them), as many reservoirs and influence stores as the watershed with the
    // fewest, combined store by store.
    void create_all_watershed(Watershed& abas) const;

    void read_forecast(const Toml_context& context, std::span<Forecast_correction* const> targets,
                       const Toml_table& table, Error& error) const;
    void read_groundwater_reservoir(const Toml_context& context,
                                    std::span<Groundwater_reservoir* const> targets,
                                    const Toml_table& table, Error& error) const;
    // The values of the groundwater table that are not parameters.
    void read_groundwater(const Toml_context& context, std::span<Watershed* const> targets,
                          const Toml_table& table, Error& error) const;
    // Sets the number of reservoirs from the numbered tables 1 to n of the groundwater
    // table (growing, never shrinking a list; one default reservoir when there are none
    // and no numbered table), then reads each.
    void read_groundwater_reservoirs(const Toml_context& context,
                                     std::span<Watershed* const> targets,
                                     const Toml_table& table, Error& error) const;
    void read_forecast_parameter(const Toml_context& context,
                                 std::span<Forecast_parameter* const> targets,
                                 const Toml_table& table, Error& error) const;
    void read_edijatno(const Toml_context& context, std::span<Edijatno_reservoir* const> targets,
                       const Toml_table& table, Error& error) const;
    void read_influence(const Toml_context& context, std::span<Influence* const> targets,
                        const Toml_table& table, Error& error) const;
    void read_meteo(const Toml_context& context, std::span<Meteo* const> targets,
                    const Toml_table& table, Error& error) const;
    // Replaces one watershed's list, which must then hold exactly 2 values.
    void read_obslim(const Toml_context& context, std::optional<std::vector<float>>& obslim,
                     const Toml_array& array, Error& error) const;
    // value and opti always; lower, upper and sameas only for parameters with bounds.
    void read_parameter(const Toml_context& context, std::span<Parameter* const> targets,
                        const Toml_table& table, Error& error) const;
    void read_river(const Toml_context& context, std::span<River* const> targets,
                    const Toml_table& table, Error& error) const;
    void read_overflow(const Toml_context& context, std::span<Overflow* const> targets,
                       const Toml_table& table, Error& error) const;
    void read_storage(const Toml_context& context, std::span<Storage* const> targets,
                      const Toml_table& table, Error& error) const;
    void read_watershed(const Toml_context& context, std::span<Watershed* const> targets,
                        const Toml_table& table, Error& error) const;
    void read_transfer(const Toml_context& context, std::span<Transfer_reservoir* const> targets,
                       const Toml_table& table, Error& error) const;
    // The file numbers meteorological columns from 1; they are kept from 0.
    void read_zones(const Toml_context& context, std::optional<std::vector<int>>& columns,
                    const Toml_array& array, Error& error) const;
    void read_weights(const Toml_context& context, std::optional<std::vector<float>>& weights,
                      const Toml_array& array, Error& error) const;
    // "all" first wherever it stands, then the numbered sections in file order; a key
    // naming no watershed is skipped with a warning line.
    void read_watersheds(const Toml_context& context, Tree& target, const Toml_table& table,
                         Error& error) const;
    // Reads table k into store k of every target that has one; stores are never added.
    void read_influence_gw(const Toml_context& context, std::span<Influence* const> targets,
                           const Toml_table& table, Error& error) const;

    // Writes the section `key` of `table` (the "watershed" table) for `watershed`;
    // `is_all` only for the section "all", whose watershed is `all` itself.
    void write_watershed(Toml_table& table, const Watershed& all, const Watershed& watershed,
                         std::string_view key, bool is_all) const;
};
