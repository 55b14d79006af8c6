// Fuzz target of the model file reader, from TOML text to records: one parse, the key
// check, the top-level record and the [watershed] part over a fixed tree of three
// watersheds (ids 1 and 2 flowing into 3; no file the text names is opened), the warnings
// about what no reader took, then the tree completed as a load completes it. Any text
// gives records or an error, never a crash; records that load are written back as TOML
// that parses again.
#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

#include "fuzz_util.hpp"
#include "model.hpp"
#include "records/common_record.hpp"
#include "records/keywords.hpp"
#include "records/toml_tree.hpp"
#include "records/watershed_record.hpp"

namespace {

Tree three_watersheds() {
    Tree tree;
    tree.nwatershed = 3;
    tree.watersheds.emplace(3);
    const int links[3][2] = {{1, 3}, {2, 3}, {3, 0}};
    for (int i = 0; i < 3; ++i) {
        Watershed& w = (*tree.watersheds)[static_cast<std::size_t>(i)];
        w.index = i;
        w.id = links[i][0];
        w.downstream_id = links[i][1];
    }
    return tree;
}

const Keywords& keywords() {
    static const Keywords keys = [] {
        Keywords k;
        k.init_keywords();
        return k;
    }();
    return keys;
}

const mod_key_reading::Key_reading& survey() {
    static const mod_key_reading::Key_reading readers = mod_model::reader_survey(keywords());
    return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Error error;

    Toml_table root;
    Toml_context context;
    mod_toml_tree::parse_string(text, "model.toml", root, context, error);
    if (error) return 0;
    Common_record com;
    com.keywords = keywords();
    com.browse_table(root, error);
    if (error) return 0;
    mod_key_reading::Key_reading reading(context.positions.size());
    com.reading = &reading;
    com.load_from_toml(root, context, error);
    if (error) return 0;

    Watershed_record bas;
    bas.keywords = keywords();
    bas.reading = &reading;
    bas.tree = three_watersheds();
    Tree& tree = bas.tree;
    if (com.files.groundwaterinfluence)
        for (Watershed& w : *tree.watersheds)
            w.influence.groundwater = std::vector<Pumping_reservoir>(com.files.groundwaterinfluence->size());
    tree.set_strahler_order();
    bas.load_from_toml(root, context, error);
    if (error) return 0;
    mod_key_reading::warn_unread(mod_key_reading::unread_entries(root, reading), survey());
    tree.set_nconfl();
    tree.set_default_meteo();
    tree.set_default_obslim();
    tree.init_river_delay_time();
    tree.check_lags(error);
    if (error) return 0;
    tree.set_max_array_sizes();

    // What the writer makes of the records must be TOML again.
    for (const Serde_record* record : {static_cast<const Serde_record*>(&com), static_cast<const Serde_record*>(&bas)}) {
        std::ostringstream out;
        record->dump_to_unit(out, error);
        if (error) fuzz_util::fail(error->message.c_str());
        Toml_table root;
        Toml_context context;
        mod_toml_tree::parse_string(out.str(), "written.toml", root, context, error);
        if (error) fuzz_util::fail(error->message.c_str());
    }
    return 0;
}
