// Helpers of the [watershed] record tests: a tree as the loader hands it over, a load
// from text with its diagnostics, the written text, and a description of every field the
// record carries, one line each, to compare trees whole.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "records/watershed_record.hpp"
#include "test_util.hpp"

namespace watershed_record_fixture {

// A tree as the model loader hands it over: ids in tree-file order, defaults, and
// `influences[i]` groundwater influence stores in watershed i (none when not given).
inline Tree make_tree(const std::vector<int>& ids, const std::vector<int>& influences = {}) {
    // make_tree fills only ids, index and optionally the influence stores; every other field keeps
    // the default that Watershed's own construction gives it.
    Tree tree;
    tree.nwatershed = static_cast<int>(ids.size());
    // The emplace makes the optional list present even when ids is empty, so the push_back below
    // and every later dereference of watersheds find a list; make_tree({}) yields a present, empty
    // one.
    tree.watersheds.emplace();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Watershed w;
        w.id = ids[i];
        // index follows the position in ids, so repeated ids such as {4, 4} still get distinct
        // indices 0 and 1.
        w.index = static_cast<int>(i);
        // With make_tree({1, 2, 3}, {1, 2}), watersheds 1 and 2 get one and two stores, and
        // watershed 3 keeps its default influence list.
        if (i < influences.size()) w.influence.init_influences(influences[i]);
        tree.watersheds->push_back(w);
    }
    return tree;
}

// Everything a single load leaves behind, kept together so a test can check the tree, the error
// and the warnings of the same run.
struct Loaded {
    Watershed_record record;
    Error error;
    std::string out;                  // standard output of the load
    std::vector<std::string> unread;  // key paths of the entries no reader took

    // Uses at, so an index past the tree's watersheds throws instead of reading beyond the list.
    const Watershed& ws(std::size_t i) const { return record.tree.watersheds->at(i); }
};

// Runs parse, then load_from_toml, on a record whose keywords are initialised and whose tree is
// the one given; both steps write into the same error.
inline Loaded load(const std::string& text, Tree tree) {
    Loaded loaded;
    loaded.record.keywords.init_keywords();
    loaded.record.tree = std::move(tree);
    Toml_table root;
    Toml_context context;
    mod_toml_tree::parse_string(text, "model.toml", root, context, loaded.error);
    // A parse failure counts as a test failure, but the load still runs afterwards with that error
    // already set.
    EXPECT_FALSE(loaded.error) << loaded.error->message;
    // The Key_reading is sized by the positions the parser recorded, one per entry, so it can mark
    // each entry a reader takes.
    mod_key_reading::Key_reading reading(context.positions.size());
    loaded.record.reading = &reading;
    // Capture covers only load_from_toml, so out holds the warnings of the load and nothing
    // printed by the parse.
    testing::internal::CaptureStdout();
    loaded.record.load_from_toml(root, context, loaded.error);
    loaded.out = testing::internal::GetCapturedStdout();
    // reading points to a local on this frame; it is cleared before the record is returned inside
    // loaded.
    loaded.record.reading = nullptr;
    // Unread entries are collected after the load, from the same root and reading, so they reflect
    // every reader that ran.
    for (const auto& entry : mod_key_reading::unread_entries(root, reading)) loaded.unread.push_back(entry.path);
    return loaded;
}

// A dump error fails the current test, yet the text of whatever was written is still returned.
inline std::string dump(const Watershed_record& record) {
    Toml_table root;
    Error error;
    record.dump_to_toml(root, error);
    EXPECT_FALSE(error);
    return mod_toml_tree::to_toml_string(root);
}

// Every field that the [watershed] part carries, one line each, in a fixed order.
class Describer {
public:
    // Returns every line written so far; tree may be called more than once and keeps appending.
    std::string text() const { return out_.str(); }

    void tree(const Tree& tree) {
        for (const Watershed& w : *tree.watersheds) watershed(w);
    }

private:
    // All lines accumulate here in call order.
    std::ostringstream out_;
    // Set by watershed to "[id] " so each line names the watershed it came from.
    std::string prefix_;

    void line(const std::string& key, const std::string& value) { out_ << prefix_ << key << " = " << value << '\n'; }
    // Floats are compared through their formatted text, so two trees describe alike when
    // format_float prints the same string.
    void real(const std::string& key, float v) { line(key, mod_toml_tree::format_float(v)); }
    void flag(const std::string& key, bool v) { line(key, v ? "true" : "false"); }
    void integer(const std::string& key, int v) { line(key, std::to_string(v)); }
    // One line holds value, bounds, opti, sameas and has_bounds, so a change to any part of a
    // Parameter changes the description.
    void par(const std::string& key, const Parameter& p) {
        line(key, mod_toml_tree::format_float(p.value) + " [" + mod_toml_tree::format_float(p.lower) + ", " +
                      mod_toml_tree::format_float(p.upper) + "] opti " + (p.opti ? "1" : "0") + " sameas " +
                      std::to_string(p.sameas) + " bounds " + (p.has_bounds ? "1" : "0"));
    }
    template <class T>
    void list(const std::string& key, const std::optional<std::vector<T>>& v) {
        // An absent list prints "absent" and a present empty one prints "[]", so the two never
        // compare equal.
        if (!v) return line(key, "absent");
        std::string text = "[";
        for (const T& x : *v) {
            // Floats take format_float like the scalar reals; every other element type goes
            // through std::to_string.
            if constexpr (std::is_same_v<T, float>)
                text += mod_toml_tree::format_float(x) + " ";
            else
                text += std::to_string(x) + " ";
        }
        line(key, text + "]");
    }
    void lag(const std::string& key, const Pumping_reservoir& p) {
        par(key + ".coefficient", p.coefficient);
        par(key + ".halflife_rise", p.halflife_rise.param);
        par(key + ".halflife_fall", p.halflife_fall.param);
    }
    void overflow(const std::string& key, const Overflow& o) {
        line(key + ".loss", "\"" + o.loss + "\"");
        par(key + ".threshold", o.threshold);
        par(key + ".halflife", o.halflife.param);
    }

    // The fixed order of keys means two descriptions match only when every field listed here
    // matches, watershed by watershed.
    void watershed(const Watershed& w) {
        prefix_ = "[" + std::to_string(w.id) + "] ";
        line("name", w.name ? "\"" + *w.name + "\"" : "absent");
        flag("is_confluence", w.is_confluence);
        flag("unit_time_step", w.unit_time_step);
        real("forecast.river.halflife", w.forecast.river.halflife);
        flag("forecast.river.halflife_estimation", w.forecast.river.halflife_estimation);
        real("forecast.groundwater.halflife", w.forecast.groundwater.halflife);
        flag("forecast.groundwater.halflife_estimation", w.forecast.groundwater.halflife_estimation);
        real("river.weight", w.river.weight);
        list("river.obslim", w.river.obslim);
        par("river.area", w.river.area);
        par("river.exchange_riverflow", w.river.exchange_riverflow);
        par("river.concentration_time", w.river.concentration_time.param);
        par("river.propagation_time", w.river.propagation_time.param);
        list("meteo.columns", w.meteo.columns);
        list("meteo.weights", w.meteo.weights);
        par("thornthwaite.capacity", w.thornthwaite.capacity);
        flag("progressive.pet_decrease", w.progressive.pet_decrease);
        par("progressive.capacity", w.progressive.capacity);
        par("transfer.runsee", w.transfer.runsee);
        par("transfer.halflife", w.transfer.halflife.param);
        overflow("transfer.overflow", w.transfer.overflow);
        par("correction.area", w.correction.area);
        par("correction.rainfall", w.correction.rainfall);
        par("correction.pet", w.correction.pet);
        // An absent influence list gives one "absent" line, while a present empty one prints
        // nothing, so the two still differ.
        if (!w.influence.groundwater) line("influence", "absent");
        else
            for (std::size_t k = 0; k < w.influence.groundwater->size(); ++k)
                lag("influence." + std::to_string(k + 1), w.influence.groundwater->at(k));
        lag("pumping.river", w.pumping.river);
        lag("pumping.groundwater", w.pumping.groundwater);
        real("groundwater.weight", w.groundwater.weight);
        integer("groundwater.observed_reservoir", w.groundwater.observed_reservoir);
        flag("groundwater.direct_reservoir_pumping", w.groundwater.direct_reservoir_pumping);
        list("groundwater.obslim", w.groundwater.obslim);
        flag("groundwater.storage.regression", w.groundwater.storage.regression);
        par("groundwater.storage.coefficient", w.groundwater.storage.coefficient);
        par("groundwater.base_level", w.groundwater.base_level);
        // Same rule as the influences: absent prints one line, present and empty prints none.
        if (!w.groundwater.reservoirs) line("groundwater.reservoirs", "absent");
        else
            for (std::size_t k = 0; k < w.groundwater.reservoirs->size(); ++k) {
                const Groundwater_reservoir& r = w.groundwater.reservoirs->at(k);
                const std::string key = "groundwater." + std::to_string(k + 1);
                par(key + ".halflife_baseflow", r.halflife.halflife_baseflow);
                par(key + ".halflife_drainage", r.halflife.halflife_drainage);
                par(key + ".exchanges", r.exchanges);
                overflow(key + ".overflow", r.overflow);
            }
        par("snow.melting", w.snow.melting);
        par("snow.retention", w.snow.retention_capacity);
        par("snow.degree_day.coefficient", w.snow.degree_day.coefficient);
        par("snow.degree_day.temperature", w.snow.degree_day.temperature);
        par("snow.correction.temperature", w.snow.correction.temperature);
        par("snow.correction.pet", w.snow.correction.pet);
        par("snow.correction.rainfall", w.snow.correction.rainfall);
    }
};

// A fresh Describer per call, so descriptions of different trees never share lines.
inline std::string describe(const Tree& tree) {
    Describer d;
    d.tree(tree);
    return d.text();
}

// Each name is followed by ";", and an unset name shows as "<absent>"; for example, two unnamed
// watersheds give "<absent>;<absent>;".
inline std::string names(const Loaded& loaded) {
    std::string out;
    for (const Watershed& w : *loaded.record.tree.watersheds) out += (w.name ? *w.name : "<absent>") + ";";
    return out;
}

// An absent reservoir list counts as 0, so this count cannot tell absent from present and empty.
inline std::size_t reservoirs(const Watershed& w) { return w.groundwater.reservoirs ? w.groundwater.reservoirs->size() : 0; }

}  // namespace watershed_record_fixture
