"""A run from Python that is refused, or fails part-way, leaves the simulation as it was:
its final states, its tree, its outputs and the views held on them; it runs on once the
cause is set right. Only a run with `init` derives a simulation's time-step parameters
again."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import vostrel
from simulations import BUDGET_FILES, created, loaded, result_files, write

MODEL = "examples/au_saumon/model.toml"
CONCENTRATION, PROPAGATION = 2, 3  # parameters of CRiver


@pytest.fixture
def basin(example_dir, monkeypatch):
    monkeypatch.chdir(example_dir)
    return example_dir


def loaded_with_budgets(river_budget):
    model = loaded(MODEL, river_budget)
    model.getOutputSettings(0).setBool(True, BUDGET_FILES)
    return model


def written(simulation, model, directory):
    assert write(simulation, model, directory) == (0, "")
    return result_files(directory)


def states_text(states, path):
    states.to_file(path, [1])
    return Path(path).read_text()


# The set-up refuses these lags (create_simulation on a model holding one stops with the
# same message); a restart deriving its parameters again from them refuses them too.
@pytest.mark.parametrize("river_budget", [False, True], ids=["no river budget", "river budget"])
@pytest.mark.parametrize(
    "delay, lag, ceiling",
    [(CONCENTRATION, 2147483520.0, 2147483520), (PROPAGATION, 100000.5, 100001), (PROPAGATION, 200000.0, 200000)],
    ids=["concentration at the largest lag", "propagation just past the cap", "propagation twice the cap"],
)
def test_a_restart_deriving_a_lag_beyond_the_cap_is_refused_and_changes_nothing(basin, river_budget, delay, lag,
                                                                                ceiling):
    model = loaded_with_budgets(river_budget)
    whole = created(model)
    whole.run(1, whole.getInt(0), False)
    expected = written(whole, model, "whole")

    simulation = created(model)
    outputs = simulation.getOutputs()  # views held from before the runs
    watershed = simulation.getTree(0).getVectorWatershed(0)[0]
    simulation.run(1, 1000, False)
    parameter = watershed.getRiverParameters(0).getParameter(delay)
    kept = parameter.getFloat(0)
    parameter.setFloat(lag, 0)
    simulation.run(1001, 1500, False)  # the lags derived at the set-up still hold
    at_1500 = states_text(simulation.getStates(1500), "at_1500.csv")
    flows = outputs.getVariable(0).getData().copy()

    message = f"River lag of {ceiling} steps in watershed 1: at most 100000 steps."
    with pytest.raises(ValueError, match=f"^{message}$"):
        simulation.run(1501, 1600, True)

    # Nothing changed: the states where the last run ended, the outputs, the tree.
    assert states_text(simulation.getOutputs().getFinalStates(0), "final.csv") == at_1500
    assert states_text(outputs.getFinalStates(0), "held.csv") == at_1500
    assert states_text(simulation.getStates(1500), "again.csv") == at_1500
    assert (outputs.getVariable(0).getData() == flows).all()
    assert len(simulation.getTree(0).getVectorWatershed(0)) == 1
    assert watershed.getRiverParameters(0).getParameter(delay).getFloat(0) == lag

    # Set right, the restart goes on and the files are those of one whole run.
    parameter.setFloat(kept, 0)
    simulation.run(1501, simulation.getInt(0), True)
    assert written(simulation, model, "restarted") == expected


def test_the_set_up_refuses_the_same_lag_with_the_same_message(basin):
    model = loaded_with_budgets(False)
    model.getTree(0).getVectorWatershed(0)[0].getRiverParameters(0).getParameter(PROPAGATION).setFloat(200000.0, 0)
    _, error = model.create_simulation(vostrel.CSimulationSettings(False))
    assert error.getString(0) == "River lag of 200000 steps in watershed 1: at most 100000 steps."


def test_a_steps_to_update_table_of_a_simulation_tree_leaves_the_lags_its_runs_use(basin):
    model = loaded_with_budgets(False)
    whole = created(model)
    whole.run(1, whole.getInt(0), False)
    expected = whole.getOutputs().getVariable(0).getData()

    simulation = created(model)
    simulation.run(1, 1000, False)
    tree = simulation.getTree(0)
    river = tree.getVectorWatershed(0)[0].getRiverParameters(0)
    kept = river.getParameter(CONCENTRATION).getFloat(0)
    river.getParameter(CONCENTRATION).setFloat(5.5, 0)
    # The table follows the parameter: 5.5 steps split between 5 and 6.
    assert tree.getStepsToUpdate(1)[:, 1].tolist() == [6.0, 5.0]
    # The run without init goes on with the lag of the set-up, as it would without the table.
    simulation.run(1001, simulation.getInt(0), False)
    assert (simulation.getOutputs().getVariable(0).getData() == expected).all()
    river.getParameter(CONCENTRATION).setFloat(kept, 0)
    assert tree.getStepsToUpdate(1).tolist() == [[1.0, 1.0, 1.0, 0.0, 1.0]]


# Run in a process of its own under a cap on its address space: a restart whose histories
# do not fit, then final states that do not fit when taken. 24 watersheds of the example's
# two stores with the river budget and lags of 99,999 steps need some 180 MB of histories
# and as much of states; the cap leaves 48 MB above what the process has mapped. Nothing
# large is freed before a cap, so that no free memory of the process serves instead.
MEMORY_SCRIPT = textwrap.dedent(
    """
    import ctypes, resource
    from pathlib import Path
    import vostrel

    N, LAG = 24, 99999.0
    HEADROOM = 48 << 20
    OUT_OF_MEMORY = "Not enough memory to load or run the model"

    text = Path("examples/au_saumon/model.toml").read_text()
    text = text.replace('riverobs = "examples/au_saumon/riverobs.txt"', "")
    text = text.replace("tree.txt", "tree24.txt").replace("[watershed.1", "[watershed.all")
    Path("model24.toml").write_text(text)
    Path("examples/au_saumon/tree24.txt").write_text(
        "id downstream\\n" + "".join(f"{i} {i + 1 if i < N else 0}\\n" for i in range(1, N + 1)))

    model = vostrel.CModel()
    error = model.from_toml("model24.toml", True)
    assert error.getInt(0) == 0, error.getString(0)
    model.getOutputSettings(0).setBool(True, 5)

    def created():
        simulation, error = model.create_simulation(vostrel.CSimulationSettings(False))
        assert error.getInt(0) == 0, error.getString(0)
        return simulation

    def set_lags(simulation, lag):
        for watershed in simulation.getTree(0).getVectorWatershed(0):
            river = watershed.getRiverParameters(0)
            river.getParameter(2).setFloat(lag, 0)
            river.getParameter(3).setFloat(lag, 0)

    # The levels and the windows of the river flow of the first and last watersheds.
    def values(states):
        composites = states.getVectorStates(0)
        assert len(composites) == N
        return [([c.getFloat(k) for k in range(9)], [c.getVectorFloat(k) for k in range(3)])
                for c in (composites[0], composites[-1])]

    def vm_size():
        for line in Path("/proc/self/status").read_text().splitlines():
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)

    def capped():
        ctypes.CDLL(None).malloc_trim(0)
        resource.setrlimit(resource.RLIMIT_AS, (vm_size() + HEADROOM, hard))

    def uncapped():
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))

    def out_of_memory(action):
        try:
            action()
        except MemoryError as e:
            assert str(e) == OUT_OF_MEMORY, str(e)
            return True
        return False

    simulation = created()
    outputs = simulation.getOutputs()  # held from before the runs
    simulation.run(1, 1000, False)
    set_lags(simulation, LAG)
    simulation.run(1001, 1500, False)  # the lags derived at the set-up still hold
    at_1500 = values(simulation.getStates(1500))

    # The histories for the new lags do not fit: the restart fails and changes nothing.
    capped()
    failed = out_of_memory(lambda: simulation.run(1501, 1600, True))
    final = simulation.getOutputs().getFinalStates(0)  # small: taken under the cap
    uncapped()
    assert failed, "the restart ran under the cap"
    assert values(final) == at_1500
    assert values(outputs.getFinalStates(0)) == at_1500
    assert len(simulation.getTree(0).getVectorWatershed(0)) == N

    # Run on, the final states at 1600 carry windows of 99,999 steps: taking them does
    # not fit, and neither the outputs nor the tree are handed out without them.
    simulation.run(1501, 1600, True)
    capped()
    refusals = [out_of_memory(simulation.getOutputs), out_of_memory(lambda: simulation.getTree(0)),
                out_of_memory(lambda: outputs.getVariable(0))]
    uncapped()
    assert refusals == [True, True, True], refusals
    at_1600 = values(outputs.getFinalStates(0))
    assert at_1600 == values(simulation.getStates(1600))
    assert len(at_1600[0][1][1]) == 99999

    # The same runs without a cap give the same flows.
    reference = created()
    reference.run(1, 1000, False)
    set_lags(reference, LAG)
    reference.run(1001, 1500, False)
    reference.run(1501, 1600, True)
    assert (reference.getOutputs().getVariable(0).getData() == outputs.getVariable(0).getData()).all()
    print("ok")
    """
)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="caps the address space through /proc and rlimit")
def test_a_restart_or_a_take_that_runs_out_of_memory_changes_nothing(basin):
    done = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT], cwd=basin, capture_output=True, text=True,
                          timeout=600)
    assert (done.returncode, done.stdout.strip(), done.stderr) == (0, "ok", "")
