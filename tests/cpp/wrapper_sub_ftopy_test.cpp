/*
 * Drives the model and simulation entry points end to end on a three-watershed basin: loading a
 * TOML model, running simulations whole and in parts, and moving states between them. It also
 * reads metrics, water tables, flow histories, states files and inputs. Loaded writes and loads
 * the model into an owned handle and reads its error slot, and component fetches sub-records by
 * element code. Snapshot records outputs, flow histories and the step count, so that each refused
 * call can be shown to change none of them. Most checks compare exactly with a whole run of the
 * same model.
 */
#include "wrapper_sub_ftopy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "wrapper_fixture.hpp"
#include "wrapper_ftopy.hpp"

namespace {

using model_fixture::Basin;

// The component (element code, id 0) of a record, as a view finds it.
void* component(void* record, std::int32_t code, std::int32_t element) {
    // Asks the record of type code `code` for its element `element` with id 0; the result is an
    // address inside the record, or null when the element is not served.
    void* found = nullptr;
    const std::int32_t id = 0;
    wrapper_get_derived_type(&record, &code, &found, &element, &id);
    return found;
}

using wrapper_fixture::Owned;

// The basin's three watersheds with two groundwater stores, lags and the river budget, so
// that states carry flow windows and budget flows.
std::string model_text(const Basin& basin) {
    // Twenty steps of inputs, river lags of 2 and 1 and two groundwater stores per watershed, the
    // second one observed, so that states carry lagged flows.
    return "name = \"ops\"\n[outputs]\nbudget_riverflow = true\n" +
           model_fixture::runnable(basin,
                                   "[watershed.all.river]\nconcentration_time = { value = 2.0 }\n"
                                   "propagation_time = { value = 1.0 }\n"
                                   "[watershed.all.groundwater]\nobserved_reservoir = 2\n"
                                   "[watershed.all.groundwater.1]\nhalflife_baseflow = { value = 0.4 }\n"
                                   "halflife_drainage = { value = 2.0 }\n"
                                   "[watershed.all.groundwater.2]\nhalflife_baseflow = { value = 3.0 }\n");
}

struct Loaded {
    Basin basin;
    // A handle of type code 41, read as a Model.
    Owned model{41};

    // With inputs false the model loads without reading its input files.
    explicit Loaded(bool inputs = true) {
        const std::string path = basin.model(model_text(basin));
        load(path, inputs);
        EXPECT_EQ(status(), 0) << message();
    }
    Model& m() { return model.as<Model>(); }
    void load(const std::string& path, bool inputs) {
        // The path goes with its length, so it needs no terminating null.
        const auto n = static_cast<std::int32_t>(path.size());
        const std::uint8_t flag = inputs ? 1 : 0;
        model_load_from_toml(&model.ptr, path.data(), &flag, &n);
    }
    // Element 33 of the model is its error record.
    toml_error* error() { return static_cast<toml_error*>(component(model.ptr, 41, 33)); }
    int status() { return error()->status; }
    std::string message() { return error()->message; }
};

// Everything a refused call must leave as it was.
struct Snapshot {
    // An absent series reads as empty; gw_h keeps the series of the last store only.
    std::vector<float> riverflow, watertable, gw_h, q_local, q_outlet;
    int n_steps;
    explicit Snapshot(const Simulation& s)
        : riverflow(s.outputs.riverflow.data.value_or(std::vector<float>{})),
          watertable(s.outputs.watertable.data.value_or(std::vector<float>{})),
          gw_h(s.outputs.gw_h ? s.outputs.gw_h->back().data.value_or(std::vector<float>{}) : std::vector<float>{}),
          q_local(s.flows.q_local.values.value_or(std::vector<float>{})),
          q_outlet(s.flows.q_outlet.values.value_or(std::vector<float>{})),
          n_steps(s.n_steps) {}
    bool operator==(const Snapshot&) const = default;
};

void run(Owned& sim, int first, int last, bool init, Error& refusal) {
    const std::uint8_t flag = init ? 1 : 0;
    simulation_run(&sim.ptr, &first, &last, &flag, &refusal);
}

TEST(wrapper_sub_ftopy, error_slot_is_reset_in_place_and_an_earlier_view_stays_valid) {
    Loaded loaded;
    // The view taken before the later loads; each load must reuse this same record.
    toml_error* view = loaded.error();
    // A failed load sets a status and a message that names the file.
    loaded.load(loaded.basin.dir.file("missing.toml"), true);
    EXPECT_EQ(loaded.error(), view);
    EXPECT_NE(view->status, 0);
    EXPECT_NE(view->message.find("missing.toml"), std::string::npos) << view->message;

    // A good load afterwards resets the same record to status 0 and an empty message.
    loaded.load(loaded.basin.dir.file("model.toml"), true);
    EXPECT_EQ(loaded.error(), view);
    EXPECT_EQ(view->status, 0);
    EXPECT_EQ(view->message, "");

    // Every owner's slot: the states collection's from_file.
    Owned states(37);
    const std::string missing = loaded.basin.dir.file("nostates.csv");
    const auto n = static_cast<std::int32_t>(missing.size());
    states_collection_from_file(&states.ptr, missing.data(), &n);
    void* first = nullptr;
    states_collection_get_error(&states.ptr, &first);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(static_cast<toml_error*>(first)->status, 0);
    const std::string path = loaded.basin.dir.file("states.csv");
    const std::vector<int> ids = {1, 2, 3};
    Error error;
    // Writes the initial states with ids 1 to 3, so the second read succeeds in the same slot and
    // gives three states.
    loaded.m().init_states.to_file(path, ids, error);
    ASSERT_FALSE(error);
    const auto m = static_cast<std::int32_t>(path.size());
    states_collection_from_file(&states.ptr, path.data(), &m);
    void* second = nullptr;
    states_collection_get_error(&states.ptr, &second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(static_cast<toml_error*>(first)->status, 0);
    EXPECT_EQ(states.as<States_collection>().states->size(), 3u);
}

TEST(wrapper_sub_ftopy, a_run_needs_a_simulation_of_its_kind_or_changes_nothing) {
    Loaded loaded;
    // A status that the refused calls must leave alone: refusing the wrong kind of simulation does
    // not go through the model's error record.
    loaded.m().error = toml_error{7, "kept"};
    Owned plain(0);
    model_run_optimization(&loaded.model.ptr, &plain.ptr, nullptr);
    EXPECT_EQ(loaded.m().error->status, 7);
    EXPECT_EQ(plain.sim().n_steps, 0);
    Owned not_forecast(1);
    model_run_forecast(&loaded.model.ptr, &not_forecast.ptr, nullptr);
    EXPECT_EQ(loaded.m().error->status, 7);
    EXPECT_EQ(not_forecast.sim().n_steps, 0);

    Owned calibration(1);
    // A plain simulation run accepts a calibration and runs all 20 steps.
    model_run_simulation(&loaded.model.ptr, &calibration.ptr, nullptr);
    EXPECT_EQ(loaded.status(), 0) << loaded.message();
    EXPECT_EQ(calibration.sim().kind(), Simulation_kind::calibration);
    EXPECT_EQ(calibration.sim().n_steps, 20);
}

TEST(wrapper_sub_ftopy, runs_in_parts_and_states_carried_over_reproduce_the_whole_run) {
    Loaded loaded;
    Owned whole(0);
    model_run_simulation(&loaded.model.ptr, &whole.ptr, nullptr);
    ASSERT_EQ(loaded.status(), 0) << loaded.message();

    // Created, then run in two parts from the initial states.
    Owned parts(0);
    // Created but not run, so both parts start from the initial states with init false.
    model_create_simulation(&loaded.model.ptr, &parts.ptr, nullptr);
    ASSERT_EQ(loaded.status(), 0) << loaded.message();
    Error refusal;
    run(parts, 1, 8, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    run(parts, 9, 20, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    // Exact equality: splitting the run at step 8 changes no value.
    EXPECT_EQ(*parts.sim().outputs.riverflow.data, *whole.sim().outputs.riverflow.data);
    EXPECT_EQ(*parts.sim().outputs.watertable.data, *whole.sim().outputs.watertable.data);

    // The states at step 11 of a run stopped there (the stores hold the levels of the last
    // step run), set into a fresh simulation, and the rest run.
    Owned stopped(0);
    model_create_simulation(&loaded.model.ptr, &stopped.ptr, nullptr);
    run(stopped, 1, 11, false, refusal);
    Owned states(37);
    const std::int32_t step = 11;
    // Taken at step 11, where the stores were left; any other step is refused, as the refusal test
    // shows.
    simulation_get_states(&stopped.ptr, &states.ptr, &step, &refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    Owned resumed(0);
    model_create_simulation(&loaded.model.ptr, &resumed.ptr, nullptr);
    const std::uint8_t replace_flows = 0;
    // With flag 0 the resumed run matches the whole one, so the lagged flows come in with the
    // states.
    simulation_set_states(&resumed.ptr, &states.ptr, &step, &replace_flows, &refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    run(resumed, 12, 20, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    const Output& q = resumed.sim().outputs.riverflow;
    const Output& expected = whole.sim().outputs.riverflow;
    for (int w = 0; w < 3; ++w)
        for (int t = 12; t <= 20; ++t)
            EXPECT_EQ(q.column(w)[static_cast<std::size_t>(t - 1)], expected.column(w)[static_cast<std::size_t>(t - 1)])
                << "watershed " << w << " step " << t;

    // Keeping the flows of a simulation that has none of that run: the lagged flows
    // reaching step 12 are missing.
    Owned kept(0);
    model_create_simulation(&loaded.model.ptr, &kept.ptr, nullptr);
    const std::uint8_t keep_flows = 1;
    simulation_set_states(&kept.ptr, &states.ptr, &step, &keep_flows, &refusal);
    run(kept, 12, 20, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    // Entry 11 is step 12 of the third watershed, the first step that the missing flows would have
    // reached.
    EXPECT_LT(kept.sim().outputs.riverflow.column(2)[11], expected.column(2)[11]);
}

TEST(wrapper_sub_ftopy, steps_counts_and_shapes_are_refused_with_nothing_changed) {
    Loaded loaded;
    Owned sim(0);
    model_run_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    ASSERT_EQ(loaded.status(), 0) << loaded.message();
    Owned good_states(37);
    const std::int32_t end = 20;  // where the run left the stores
    Error refusal;
    simulation_get_states(&sim.ptr, &good_states.ptr, &end, &refusal);
    ASSERT_FALSE(refusal);
    Owned two_states(37);
    // A copy with its last state dropped, so it covers two of the three watersheds.
    two_states.as<States_collection>() = good_states.as<States_collection>();
    two_states.as<States_collection>().states->pop_back();

    // Each refused get must also leave the output collection without states.
    const auto get_states = [&](std::int32_t step) {
        return [&, step](Owned& s, Error& r) {
            Owned out(37);
            simulation_get_states(&s.ptr, &out.ptr, &step, &r);
            EXPECT_FALSE(out.as<States_collection>().states.has_value());
        };
    };
    const auto set_states = [&](Owned& given, std::int32_t step) {
        return [&given, step](Owned& s, Error& r) {
            const std::uint8_t flag = 0;
            simulation_set_states(&s.ptr, &given.ptr, &step, &flag, &r);
        };
    };
    // The buffer starts at -1 and must come back untouched.
    const auto metrics = [](std::int32_t first, std::int32_t last) {
        return [first, last](Owned& s, Error& r) {
            const std::int32_t shape[2] = {3, 11};
            std::vector<float> buffer(33, -1.0f);
            simulation_get_metrics(&s.ptr, &first, &last, shape, buffer.data(), &r);
            for (const float v : buffer) EXPECT_EQ(v, -1.0f);
        };
    };
    const auto watertable = [](std::int32_t step) {
        return [step](Owned& s, Error& r) { simulation_watertable_simulation(&s.ptr, &step, &r); };
    };
    const struct {
        const char* name;
        std::function<void(Owned&, Error&)> call;
    } cases[] = {
        {"run from step 0", [](Owned& s, Error& r) { run(s, 0, 5, false, r); }},
        {"run first after last", [](Owned& s, Error& r) { run(s, 6, 5, true, r); }},
        {"run past the last step", [](Owned& s, Error& r) { run(s, 1, 21, true, r); }},
        {"states before step 0", get_states(-1)},
        {"states after the last step", get_states(21)},
        {"states at another step than the stores'", get_states(5)},
        {"set states after the last step", set_states(good_states, 21)},
        {"set states of two watersheds", set_states(two_states, 5)},
        {"water table at step 0", watertable(0)},
        {"water table past the last step", watertable(21)},
        {"metrics first after last", metrics(10, 9)},
        {"metrics past the last step", metrics(1, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot holds no store level, so the first store of the first watershed is checked on
        // its own.
        const Snapshot before(sim.sim());
        const float level = (*sim.sim().tree.watersheds)[0].groundwater.reservoirs->at(0).level;
        Error r;
        c.call(sim, r);
        // Every case is refused with a message.
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->message.empty());
        EXPECT_TRUE(Snapshot(sim.sim()) == before);
        EXPECT_EQ((*sim.sim().tree.watersheds)[0].groundwater.reservoirs->at(0).level, level);
    }

    // A simulation never set up, and one whose tree gained a store after set-up, refuse
    // every run and state exchange.
    Owned never(0);
    Owned changed(0);
    model_run_simulation(&loaded.model.ptr, &changed.ptr, nullptr);
    (*changed.sim().tree.watersheds)[1].groundwater.reservoirs->emplace_back();
    for (Owned* s : {&never, &changed}) {
        SCOPED_TRACE(s == &never ? "never set up" : "tree changed");
        const Snapshot before(s->sim());
        // For changed, step 20 is where its stores are, so the refusal of get_states comes from
        // the added store.
        for (const auto& call : std::vector<std::function<void(Owned&, Error&)>>{
                 [](Owned& x, Error& r) { run(x, 1, 1, false, r); },
                 [](Owned& x, Error& r) { run(x, 1, 1, true, r); }, get_states(s == &never ? 0 : end),
                 set_states(good_states, 0), watertable(1)}) {
            Error r;
            call(*s, r);
            EXPECT_TRUE(r);
            EXPECT_TRUE(Snapshot(s->sim()) == before);
        }
    }
}

TEST(wrapper_sub_ftopy, a_restart_that_derives_a_lag_beyond_the_cap_is_refused_with_nothing_changed) {
    Loaded loaded;
    Owned whole(0);
    model_run_simulation(&loaded.model.ptr, &whole.ptr, nullptr);
    ASSERT_EQ(loaded.status(), 0) << loaded.message();
    Owned sim(0);
    model_create_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    Error refusal;
    run(sim, 1, 10, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    Simulation& s = sim.sim();
    // Index 1, which is watershed 2 in the message.
    Delay_flow& delay = (*s.tree.watersheds)[1].river.propagation_time;
    const float lag = delay.param.value;

    // Each value derives a lag beyond the cap: 100000.5 rounds up to 100001, and 1e30 is first
    // capped at 2147483520.
    for (const float beyond : {100000.5f, 200000.0f, 2147483520.0f, 1e30f}) {
        SCOPED_TRACE(beyond);
        delay.param.value = beyond;
        const Snapshot before(s);
        const Delay_flow derived = delay;
        const Tree_sizes sizes = s.tree.sizes;
        Error r;
        // With init true the restart derives the lags again, and so it meets the cap.
        run(sim, 11, 20, true, r);
        ASSERT_TRUE(r);
        // The lag as the set-up derives it: rounded up, and at most the largest float below 2^31.
        const std::string ceiling = std::to_string(static_cast<long>(std::ceil(std::min(beyond, 2147483520.0f))));
        EXPECT_EQ(r->message, "River lag of " + ceiling + " steps in watershed 2: at most 100000 steps.");
        EXPECT_TRUE(Snapshot(s) == before);
        EXPECT_EQ(delay.lag_ceiling, derived.lag_ceiling);
        // The given value stays as set; only its derivation is refused.
        EXPECT_EQ(delay.param.value, beyond);
        EXPECT_EQ(s.tree.sizes.max_propagation_lag, sizes.max_propagation_lag);
        // The stores remain at step 10 with the final states still to take, so a later restart
        // goes on from there.
        EXPECT_EQ(s.stores_step, 10);
        EXPECT_TRUE(s.final_states_pending);
    }

    // Set right, the restart goes on from step 10 as the whole run did.
    delay.param.value = lag;
    // With the lag restored, the same restart from step 10 reproduces the whole run exactly.
    run(sim, 11, 20, true, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    EXPECT_EQ(*s.outputs.riverflow.data, *whole.sim().outputs.riverflow.data);
    EXPECT_EQ(*s.outputs.watertable.data, *whole.sim().outputs.watertable.data);
}

TEST(wrapper_sub_ftopy, final_states_that_cannot_be_taken_withhold_the_outputs_and_the_tree_and_say_why) {
    Loaded loaded;
    Owned sim(0);
    model_create_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    Error refusal;
    run(sim, 1, 10, false, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    // No operation leaves a run's histories so: taking its states from them would give
    // states of no step.
    const Flow_nolag kept = sim.sim().flows;
    // An empty outlet history no longer matches the tree.
    sim.sim().flows.q_outlet = Flow_history{};
    for (const std::int32_t element : {34, 40}) {
        SCOPED_TRACE(element);
        // Elements 34 and 40 of the simulation are not served in this state.
        EXPECT_EQ(component(sim.ptr, 0, element), nullptr);
    }
    simulation_take_final_states(&sim.ptr, &refusal);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "Simulation flow histories do not match its tree: initialise its parameters again");
    EXPECT_TRUE(sim.sim().final_states_pending);

    // Once they can be, they are taken where the run ended, and both are served again.
    sim.sim().flows = kept;
    // Cleared so that the checks read this call alone.
    refusal.reset();
    simulation_take_final_states(&sim.ptr, &refusal);
    EXPECT_FALSE(refusal);
    EXPECT_FALSE(sim.sim().final_states_pending);
    // Taken at step 10, the last step run.
    EXPECT_EQ(sim.sim().final_states_step, 10);
    for (const std::int32_t element : {34, 40}) EXPECT_NE(component(sim.ptr, 0, element), nullptr);
}

TEST(wrapper_sub_ftopy, metrics_rows_are_those_of_the_buffer_and_of_the_tree) {
    Loaded loaded;
    Owned sim(0);
    model_run_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    // Observations on watershed 3 so that its row has scores.
    Simulation& s = sim.sim();
    // 20 steps by 3 watersheds, stored column by column; only the third column, from offset 40,
    // gets 0, 0.1, ..., 1.9.
    s.inputs.riverobs.data = std::vector<float>(60, 1e20f);
    s.inputs.riverobs.ntime = 20;
    s.inputs.riverobs.nvar = 3;
    for (int t = 0; t < 20; ++t) (*s.inputs.riverobs.data)[static_cast<std::size_t>(40 + t)] = 0.1f * float(t);
    std::vector<Metrics_riverflow> river(3);
    std::vector<Metrics_groundwater> groundwater(3);
    Error error;
    // The reference scores over steps 2 to 19, computed directly on the simulation.
    s.compute_metrics(river, groundwater, 2, 19, error);
    ASSERT_FALSE(error);

    // 0 rows writes nothing, 1 row only the first watershed, and 5 rows is more than the tree's 3.
    for (const std::int32_t rows : {0, 1, 3, 5}) {
        SCOPED_TRACE(rows);
        // A margin after the buffer that must stay untouched.
        std::vector<float> buffer(static_cast<std::size_t>(rows) * 11 + 4, -1.0f);
        const std::int32_t shape[2] = {rows, 11};
        const std::int32_t first = 2, last = 19;
        Error refusal;
        simulation_get_metrics(&sim.ptr, &first, &last, shape, buffer.data(), &refusal);
        ASSERT_FALSE(refusal);
        const auto r = static_cast<std::size_t>(rows);
        for (std::size_t w = 0; w < r; ++w) {
            // Rows past the third watershed have no scores and stay at -1.
            const auto scores = w < 3 ? river[w].in_file_order() : std::array<float, 10>{};
            for (std::size_t j = 0; j < 11; ++j) {
                const float expected = w >= 3 ? -1.0f : j < 10 ? scores[j] : groundwater[w].nse;
                // Column by column, (w, j) is at j·rows + w: columns 0 to 9 hold the river scores
                // in file order and column 10 the groundwater nse.
                EXPECT_EQ(buffer[j * r + w], expected) << "row " << w << " column " << j;
            }
        }
        for (std::size_t k = r * 11; k < buffer.size(); ++k) EXPECT_EQ(buffer[k], -1.0f);
    }
    // The third row's nse is a score, not the fill value of the observations.
    EXPECT_NE(river[2].nse, 1e20f);
}

TEST(wrapper_sub_ftopy, water_table_uses_the_observed_store_only_when_the_watershed_has_it) {
    Loaded loaded;
    Owned sim(0);
    model_run_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    Simulation& s = sim.sim();
    std::vector<Watershed>& ws = *s.tree.watersheds;
    for (Watershed& w : ws) {
        // Every watershed gets a storage coefficient of 0.5, a base level of 100, and 40 in its
        // second store.
        w.groundwater.storage.coefficient.value = 0.5f;
        w.groundwater.base_level.value = 100.0f;
        w.groundwater.reservoirs->at(1).level = 40.0f;
    }
    ws[1].groundwater.observed_reservoir = 3;  // none of its two stores
    ws[2].groundwater.observed_reservoir = 0;
    const std::int32_t step = 7;
    Error refusal;
    simulation_watertable_simulation(&sim.ptr, &step, &refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    const Output& table = s.outputs.watertable;
    // Watershed 1 observes store 2 as the model sets it: 100 + 0.1·40/0.5 = 108 at step 7, entry
    // 6.
    EXPECT_FLOAT_EQ(table.column(0)[6], 100.0f + 0.1f * 40.0f / 0.5f);
    // The second store's series records its level of 40.
    EXPECT_EQ((*s.outputs.gw_h)[1].column(0)[6], 40.0f);
    // The other two observe none of their stores and get the base level alone.
    EXPECT_EQ(table.column(1)[6], 100.0f);
    EXPECT_EQ(table.column(2)[6], 100.0f);
}

TEST(wrapper_sub_ftopy, flow_local_copies_the_whole_history_with_its_lag_margin) {
    Loaded loaded;
    Owned never(0);
    std::int32_t shape[2] = {-1, -1};
    // A simulation never set up has a 0 by 0 history.
    simulation_get_flow_local_size(&never.ptr, shape);
    EXPECT_EQ(shape[0], 0);
    EXPECT_EQ(shape[1], 0);

    Owned sim(0);
    model_run_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    simulation_get_flow_local_size(&sim.ptr, shape);
    const Flow_history& history = sim.sim().flows.q_local;
    // Rows run from the history's first step to step 20, one column per watershed.
    EXPECT_EQ(shape[0], 20 - history.first + 1);
    EXPECT_EQ(shape[1], 3);
    std::vector<float> buffer(static_cast<std::size_t>(shape[0] * shape[1]));
    simulation_get_flow_local(&sim.ptr, shape, buffer.data());
    // Copied element for element in the history's own layout.
    EXPECT_EQ(buffer, *history.values);
}

TEST(wrapper_sub_ftopy, states_file_needs_an_id_per_watershed) {
    Loaded loaded;
    Owned states(37);
    states.as<States_collection>() = loaded.m().init_states;
    const std::string path = loaded.basin.dir.file("written.csv");
    const auto length = static_cast<std::int32_t>(path.size());
    const auto write = [&](std::vector<std::int32_t> ids, Error& refusal) {
        const auto n = static_cast<std::int32_t>(ids.size());
        states_collection_to_file(&states.ptr, path.data(), &length, ids.data(), &n, &refusal);
    };
    Error refusal;
    // Two ids for three watersheds are refused, and no file is written.
    write({1, 2}, refusal);
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(std::filesystem::exists(path));

    refusal.reset();
    // Four ids are accepted; three states are read back, and the file holds id 6.
    write({4, 5, 6, 7}, refusal);
    ASSERT_FALSE(refusal) << refusal->message;
    States_collection read;
    Error error;
    read.from_file(path, error);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(read.states->size(), 3u);
    EXPECT_NE(test_util::read_file(path).find("                  6 "), std::string::npos);
}

TEST(wrapper_sub_ftopy, inputs_read_later_and_given_to_a_model) {
    Loaded loaded(false);
    // Element 38 of the model is its input collection itself.
    void* inputs = component(loaded.model.ptr, 41, 38);
    ASSERT_EQ(inputs, &loaded.m().inputs);
    // Reads the series from the files named in the collection; the outcome goes to the
    // collection's own element 33.
    input_collection_read_data_from_files(&inputs);
    void* slot = component(inputs, 38, 33);
    ASSERT_EQ(static_cast<toml_error*>(slot)->status, 0) << static_cast<toml_error*>(slot)->message;
    const Input* rain = mod_input_collection::series(loaded.m().inputs.rainfall);
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->ntime, 20);

    Owned sim(0);
    model_run_simulation(&loaded.model.ptr, &sim.ptr, nullptr);
    EXPECT_EQ(loaded.status(), 0) << loaded.message();

    // A collection without meteorology: the copy is taken, the check fails, and the given
    // collection gained empty snow and temperature series.
    Owned given(38);
    given.as<Input_collection>().pet.reset();
    given.as<Input_collection>().snow.reset();
    given.as<Input_collection>().temperature.reset();
    // Refused: the model's status is non-zero and its own inputs still lack pet.
    model_set_inputs(&loaded.model.ptr, &given.ptr);
    EXPECT_NE(loaded.status(), 0);
    EXPECT_FALSE(loaded.m().inputs.pet.has_value());
    EXPECT_TRUE(given.as<Input_collection>().snow.has_value());
    EXPECT_TRUE(given.as<Input_collection>().temperature.has_value());

    // A file that cannot be read comes back in the collection's own slot.
    given.as<Input_collection>().files.rainfall = loaded.basin.dir.file("nowhere.txt");
    input_collection_read_data_from_files(&given.ptr);
    slot = component(given.ptr, 38, 33);
    EXPECT_NE(static_cast<toml_error*>(slot)->status, 0);
}

}  // namespace
