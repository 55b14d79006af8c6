/*
 * Loads a model file into a Model and runs it. load_bas_and_com parses the file and reads both
 * parts through load_parts. It then warns about entries no reader took, using reader_survey to
 * show where each word is read. Model::from_toml builds the inputs, the tree's derived arrays and
 * the initial states aside, and swaps them in only at the end. The run methods share recorded,
 * which leaves each outcome in the simulation's last_run_error, and each first checks the tree's
 * groundwater stores.
 */
#include "model.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "records/keywords.hpp"
#include "simulation/opti_simulation.hpp"
#include "simulation/forecast_simulation.hpp"
#include "utils/allocation_guard.hpp"
#include "utils/io.hpp"

namespace {

// True only for a present text holding some character other than a space, so an absent or
// all-space path counts as not given.
bool has_non_blank(const std::optional<std::string>& text) {
    return text && text->find_first_not_of(' ') != std::string::npos;
}

// Runs one set-up or run of sim and leaves its outcome in sim.last_run_error: the error
// it stopped on, or none. An exception (an allocation failure) leaves the run half done
// too: it is recorded under the message the entry point's guard gives it, then goes on
// to that guard.
template <class Run>
void recorded(Simulation& sim, Error& error, Run&& run) {
    try {
        run();
    } catch (...) {
        // The exception is captured so it can be rethrown inside the guard, which writes its own
        // message into last_run_error; it is then rethrown unchanged to the caller's guard.
        const std::exception_ptr thrown = std::current_exception();
        mod_allocation_guard::guarded(sim.last_run_error, [&] { std::rethrow_exception(thrown); });
        throw;
    }
    // Reached only when run returned normally: the record takes error, whether set or cleared.
    sim.last_run_error = error;
}

// The top level into com, the tree of bas from the tree file with its influence stores
// and orders, then the [watershed] part into it.
void load_parts(Toml_table& root, Common_record& com, Watershed_record& bas,
                const Toml_context& context, Error& error) {
    com.load_from_toml(root, context, error);
    if (error) return;

    // Only absent quantiles are defaulted; a list given in the file, even an empty one, is kept.
    if (!com.forecast.quantiles) com.forecast.quantiles = std::vector<int>{10, 20, 50, 80, 90};

    Tree& tree = bas.tree;
    if (has_non_blank(com.files.tree)) {
        tree.config_tree_from_file(*com.files.tree, error);
        if (error) return;
    } else {
        tree.config_default_tree();
    }

    // Store k of every watershed lags influence file k; the [watershed] part may then
    // set their parameters.
    if (com.files.groundwaterinfluence && tree.watersheds) {
        // The stores are sized before bas reads, so the [watershed] part finds them to fill;
        // without watersheds in the tree nothing is sized.
        const std::size_t n = com.files.groundwaterinfluence->size();
        for (Watershed& w : *tree.watersheds)
            w.influence.groundwater = std::vector<Pumping_reservoir>(n);
    }

    tree.set_strahler_order();
    bas.load_from_toml(root, context, error);
    if (error) return;
    // Confluence counts, meteorology and observation limits are completed only after the watershed
    // part has been read into the tree.
    tree.set_nconfl();
    tree.set_default_meteo();
    tree.set_default_obslim();
}

}  // namespace

namespace mod_model {

mod_key_reading::Key_reading reader_survey(const Keywords& keywords) {
    mod_key_reading::Key_reading survey = mod_key_reading::Key_reading::survey();
    Common_record com;
    Watershed_record bas;
    com.keywords = keywords;
    bas.keywords = keywords;
    com.reading = &survey;
    bas.reading = &survey;
    // A default tree gives the readers one watershed to read into.
    bas.tree.config_default_tree();
    // one influence store, so that the influence tables are read too
    for (Watershed& w : *bas.tree.watersheds) w.influence.groundwater = std::vector<Pumping_reservoir>(1);
    const Toml_context context;
    Error error;
    // The error is discarded, since the survey only needs where each reader looked; bas reads only
    // when com read without error.
    com.load_from_toml(survey.root(), context, error);
    if (!error) bas.load_from_toml(survey.root(), context, error);
    return survey;
}

void load_bas_and_com(std::string_view path, Common_record& com, Watershed_record& bas,
                      Toml_context& context, Error& error) {
    error.reset();
    const std::string file = mod_io::trim_path(path);
    Toml_table root;
    mod_toml_tree::parse_file(file, root, context, error);
    if (error) return;
    com.browse_table(root, error);
    if (error) return;

    // Both readers mark what they take of the one parse; what none takes is warned about
    // once the whole file is read.
    mod_key_reading::Key_reading reading(context.positions.size());
    com.reading = &reading;
    bas.reading = &reading;
    load_parts(root, com, bas, context, error);
    // Both pointers to the local marker record are cleared before any return, so com and bas never
    // keep a pointer to it.
    com.reading = nullptr;
    bas.reading = nullptr;
    if (error) return;
    const std::vector<mod_key_reading::Unread> unread = mod_key_reading::unread_entries(root, reading);
    // The survey is built only when there is something to warn about, from com's keywords.
    if (!unread.empty()) mod_key_reading::warn_unread(unread, reader_survey(com.keywords));
}

}  // namespace mod_model

void Model::from_toml(std::string_view path, bool read_inputs, Error& error) {
    c_setlocale();
    Keywords keywords;
    keywords.init_keywords();
    Common_record com;
    Watershed_record bas;
    com.keywords = keywords;
    bas.keywords = keywords;
    Toml_context context;
    error.reset();

    mod_model::load_bas_and_com(path, com, bas, context, error);
    if (error) return;

    // Every part is built in this scratch model; any early return below leaves this model
    // untouched.
    Model loaded;
    loaded.output_settings = com.outputs;
    loaded.tree = std::move(bas.tree);
    loaded.inputs.init_input_collection(com.input_format, com.files, loaded.tree.nwatershed);
    // Without read_inputs only the file names and format are kept, and the series stay unread.
    if (read_inputs) {
        loaded.inputs.load_inputs(error);
        if (error) return;
    }
    // River delays are derived before the lags are checked, and array sizes are set after the
    // check.
    loaded.tree.init_river_delay_time();
    loaded.tree.check_lags(error);
    if (error) return;
    loaded.tree.set_max_array_sizes();

    if (has_non_blank(com.files.states)) {
        loaded.init_states.from_file(*com.files.states, error);
        if (error) return;
        // Rows are matched to watersheds by position: a file made for another tree would
        // give states to the wrong watersheds or leave stores without one.
        loaded.init_states.check_sizes(loaded.tree.nwatershed, loaded.tree.sizes,
                                       *com.files.states, error);
        if (error) return;
    } else {
        // Without a states file, default states are allocated for the tree's sizes and
        // riverflow-budget switch.
        loaded.init_states.allocate_states(loaded.tree.nwatershed, loaded.tree.sizes,
                                           loaded.output_settings.budget_riverflow);
        loaded.init_states.set_default_states();
    }

    loaded.optimization_settings = com.optimization;
    loaded.forecast_settings = com.forecast;
    loaded.simulation_settings.init_simulation_settings(com.name, com.starting_date,
                                                        com.ending_date, com.spinup);

    // Only now is anything of the model replaced; its error record stays the caller's.
    // The Python module's records of its last readings stay too.
    Error inputs_error = std::move(inputs.error);
    Error states_error = std::move(init_states.error);
    tree = std::move(loaded.tree);
    inputs = std::move(loaded.inputs);
    inputs.error = std::move(inputs_error);
    init_states = std::move(loaded.init_states);
    init_states.error = std::move(states_error);
    simulation_settings = std::move(loaded.simulation_settings);
    forecast_settings = std::move(loaded.forecast_settings);
    optimization_settings = std::move(loaded.optimization_settings);
    output_settings = loaded.output_settings;
}

void Model::set_default_init_states() {
    init_states.allocate_states(tree.nwatershed, tree.sizes, output_settings.budget_riverflow);
}

void Model::set_inputs(Input_collection& given, Error& error) {
    // Each absent series of given gets an Input alternative, so given itself is changed.
    for (std::optional<Meteo_input>* series : {&given.snow, &given.temperature})
        if (!*series) series->emplace(std::in_place_type<Input>);
    inputs.copy(given);
    // The watershed count is taken from the tree, not from given, before the checks compare
    // against it.
    inputs.nwatershed = tree.nwatershed;
    inputs.check_watershed_size(error);
    if (error) return;
    inputs.check_required_field(error);
    if (error) return;
    inputs.check_meteo_size(error);
}

void Model::create_simulation(Simulation& sim, const std::optional<Simulation_settings>& settings,
                              Error& error) const {
    error.reset();
    // Resetting first means no part of a previous run survives into the new set-up.
    sim.reset();
    recorded(sim, error, [&] {
        tree.check_groundwater_stores(error);
        if (error) return;
        sim.init_simulation(settings ? *settings : simulation_settings, inputs, init_states, tree,
                            output_settings, error);
        if (error) return;
        sim.set_states(init_states, 0, std::nullopt, error);
    });
}

void Model::run_simulation(Simulation& sim, const std::optional<Simulation_settings>& settings,
                           Error& error) const {
    // create_simulation has already recorded its own failure in sim.
    create_simulation(sim, settings, error);
    if (error) return;
    recorded(sim, error, [&] {
        sim.super_run(error);
        if (error) return;
        sim.set_final_states(error);
    });
}

void Model::run_optimization(Simulation& sim, const std::optional<Optimization_settings>& settings,
                             Error& error) const {
    error.reset();
    sim.reset();
    // A plain Simulation is no calibration: it comes back reset, with error cleared.
    Opti_simulation* opti = mod_opti_simulation::as_calibration(sim);
    if (opti == nullptr) return;
    recorded(sim, error, [&] {
        tree.check_groundwater_stores(error);
        if (error) return;
        opti->init_opti(settings ? *settings : optimization_settings, simulation_settings, inputs, init_states,
                        tree, output_settings, error);
        if (error) return;
        opti->optimize(error);
    });
}

void Model::run_forecast(Simulation& sim, const std::optional<Forecast_settings>& settings,
                         Error& error) const {
    error.reset();
    Forecast_simulation* forecast = mod_forecast_simulation::as_forecast(sim);
    if (forecast == nullptr) return;
    recorded(sim, error, [&] {
        tree.check_groundwater_stores(error);
        if (error) return;
        forecast->init_forecast(settings ? *settings : forecast_settings, simulation_settings, inputs,
                                init_states, tree, output_settings, error);
        if (error) return;

        Tree& own = forecast->tree;
        // For a member pointer to river or groundwater, asks tells whether any watershed of the
        // forecast's own tree wants that half-life fitted.
        const auto asks = [&](auto member) {
            return own.watersheds &&
                   std::any_of(own.watersheds->begin(), own.watersheds->end(),
                               [&](const Watershed& w) { return (w.forecast.*member).halflife_estimation; });
        };
        const bool fit = asks(&Forecast_correction::river) || asks(&Forecast_correction::groundwater);
        // The fit runs only when some watershed asks for it and the correction setting is of a
        // half-life kind.
        if (fit && mod_forecast_halflife::is_halflife(forecast->forecast_settings.correction)) {
            const auto n = static_cast<std::size_t>(own.nwatershed);
            // River half-lives fill 0..n-1 and groundwater half-lives fill n..2n-1; with 3
            // watersheds, watershed 1's groundwater half-life is at index 4.
            std::vector<float> halflives(2 * n);
            forecast->main_optim(halflives, error);
            if (error) return;
            for (std::size_t k = 0; k < n; ++k) {
                Forecast_correction& correction = (*own.watersheds)[k].forecast;
                // Only a watershed asking for a fit takes the fitted value; the others keep their
                // own half-life.
                if (correction.river.halflife_estimation) correction.river.halflife = halflives[k];
                if (correction.groundwater.halflife_estimation) correction.groundwater.halflife = halflives[n + k];
            }
        }

        // The ensemble members start from the emission states, and the correction is written last.
        States_collection states;
        forecast->get_emission_states(states, error);
        if (error) return;
        forecast->emit_ensemble_forecast(states, error);
        if (error) return;
        forecast->output_correction(error);
    });
}
